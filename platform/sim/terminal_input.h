// A terminal on standard input read a character at a time while the updater runs.
#pragma once

namespace fw::sim {

// While it lives, a terminal on standard input (and only a terminal, in the foreground) is in
// non-canonical mode: each key reaches the updater as it is typed, with no Enter, as on the
// device. Echo and the keys that raise signals are left as they were. The terminal's mode is
// restored when it ends, and on every way out before that: a hang-up, quit or abort restores it
// before the signal takes its default course, and a stop (Ctrl-Z) restores it until the run is
// continued. One at a time.
class CharacterInput {
 public:
  CharacterInput();
  ~CharacterInput();
  CharacterInput(const CharacterInput&) = delete;
  CharacterInput& operator=(const CharacterInput&) = delete;

  // Whether the terminal was switched (false: no terminal, or it could not be).
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// The byte the terminal's end-of-file key (Ctrl-D) sends while a CharacterInput holds it in
// character mode, where the terminal no longer takes it as the end of input itself; -1 when no
// terminal is switched or the key is disabled.
int TerminalEndOfInputByte();

}  // namespace fw::sim
