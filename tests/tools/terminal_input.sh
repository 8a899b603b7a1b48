# At a terminal the updater's answers need no Enter, and the terminal's mode comes back after the
# run, however it ends; echo stays as the person had it. With the console and the runner's lines
# on one terminal: Ctrl-D ends the input at any prompt, Ctrl-C's line says what the process left
# loaded, and the runner's lines start on a line of their own.
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "python3 is needed for the terminal" >&2; exit 77; }

sim init "$WORK/dev"
expect_status 0 "init"

python3 - "$SIM" "$WORK" <<'PY'
import os, pty, signal, subprocess, sys, termios, time

sim, work = sys.argv[1], sys.argv[2]
QUESTION = b"Continue the process? (y/n)"
GUARD = 30  # seconds; only against a hang


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


def wait_for(check, what):
    end = time.monotonic() + GUARD
    while not check():
        if time.monotonic() > end:
            fail(what)
        time.sleep(0.01)


def read(name):
    with open(os.path.join(work, name), "rb") as f:
        return f.read()


# A session leader on the terminal, as a shell is: it runs the program in a process group of its
# own in the foreground and ends as it does, so that a stop really stops the program (a group
# with no such parent is orphaned, and the kernel ignores its stops).
LEADER = r"""
import fcntl, os, sys, termios
os.setsid()
fcntl.ioctl(0, termios.TIOCSCTTY, 0)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.execv(sys.argv[2], sys.argv[2:])
os.setpgid(pid, pid)
os.tcsetpgrp(0, pid)
with open(sys.argv[1], "w") as f:
    f.write(str(pid))
while True:
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status):
        sys.exit(os.WEXITSTATUS(status))
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
"""


# One case a row: the echo the person had, the signal at the question (None: answer "n"), and
# what the run ends with (the status, or the signal that ended it).
CASES = [
    (True, None, 0),
    (False, None, 0),
    (True, signal.SIGINT, 3),  # the updater's process ends: the run's own way out
    (True, signal.SIGHUP, 128 + signal.SIGHUP),  # the terminal went away
    (False, signal.SIGQUIT, 128 + signal.SIGQUIT),
    (True, signal.SIGTSTP, 0),  # stopped with the mode restored, then continued and answered
]
for echo, sig, ending in CASES:
    label = "echo %s, %s" % ("on" if echo else "off", signal.Signals(sig).name if sig else "answer n")
    master, slave = pty.openpty()
    mode = termios.tcgetattr(slave)
    mode[3] = mode[3] | termios.ICANON | termios.ISIG
    mode[3] = mode[3] | termios.ECHO if echo else mode[3] & ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    before = termios.tcgetattr(slave)
    with open(os.path.join(work, "out"), "wb") as out, open(os.path.join(work, "err"), "wb") as err:
        pidFile = os.path.join(work, "pid")
        if os.path.exists(pidFile):
            os.remove(pidFile)
        child = subprocess.Popen([sys.executable, "-c", LEADER, pidFile, sim, "run", "--no-wait",
                                  "--device", os.path.join(work, "dev")],
                                 stdin=slave, stdout=out, stderr=err,
                                 env=dict(os.environ, ASAN_OPTIONS="disable_coredump=1"))
    try:
        wait_for(lambda: read("out").endswith(QUESTION), label + ": no question")
        run = int(read("pid"))
        during = termios.tcgetattr(slave)
        if during[3] & termios.ICANON:
            fail(label + ": the terminal is still in line mode at the question")
        if (during[3] & termios.ECHO) != (before[3] & termios.ECHO):
            fail(label + ": the echo changed")
        if sig == signal.SIGTSTP:
            os.kill(run, sig)
            wait_for(lambda: open("/proc/%d/stat" % run).read().split(") ")[1][0] == "T",
                     label + ": did not stop")
            if termios.tcgetattr(slave)[3] != before[3]:
                fail(label + ": the stopped run left the terminal's mode changed")
            os.kill(run, signal.SIGCONT)
            wait_for(lambda: not termios.tcgetattr(slave)[3] & termios.ICANON,
                     label + ": the continued run is not in character mode again")
            sig = None
        if sig is None:
            os.write(master, b"n")  # no Enter
        else:
            os.kill(run, sig)
        try:
            status = child.wait(timeout=GUARD)
        except subprocess.TimeoutExpired:
            fail(label + ": the run still waits (for an Enter?)")
    finally:
        if os.path.exists(os.path.join(work, "pid")) and child.poll() is None:
            os.kill(int(read("pid")), signal.SIGKILL)  # the run, stopped or waiting
        if child.poll() is None:
            child.kill()
            child.wait()
    if status != ending:
        sys.stderr.write(read("err").decode(errors="replace"))
        fail("%s: ended with %d, expected %d" % (label, status, ending))
    if ending == 0 and b"the update was declined" not in read("err"):
        fail(label + ": the answer n did not decline")
    after = termios.tcgetattr(slave)
    if after != before:
        fail(label + ": the terminal's mode was not restored: %r, was %r" % (after, before))
    os.close(master)
    os.close(slave)
PY
[ $? -eq 0 ] || exit 1

python3 - "$SIM" "$WORK" <<'PY'
import json, os, pty, select, signal, subprocess, sys, time

sim, work = sys.argv[1], sys.argv[2]
GUARD = 30  # seconds; only against a hang
CONFIRM = b"Continue the process? (y/n)"
CLOSING = b"on the next boot (Y/N)?"
LAUNCH = b"automatic launch settings.(Y/N)?"
REBOOT = b"Reboot now? (Y/N)"


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


def settings_file(device, name):
    with open(os.path.join(device, "files", "NANDFlash", name), "rb") as f:
        return f.read().decode("utf-16-le")


# One case a row: what is typed, then what ends the input at the prompt (the Ctrl-D byte, or a
# signal to the run); the status; a line the runner must say; whether the report says that
# input ended.
CASES = [
    (b"", CONFIRM, b"\x04", 0, b"input ended at the confirmation, which declines the update", True),
    (b"y", CLOSING, b"\x04", 0, b"input ended at the network question", True),
    (b"yn", LAUNCH, b"\x04", 0, b"input ended at the automatic launch question", True),
    (b"yYn", REBOOT, b"\x04", 0, b"input ended at the reboot question", True),
    (b"y", CLOSING, signal.SIGINT, 3, b"not restarted, its flash drivers already removed", False),
    (b"", CONFIRM, signal.SIGINT, 3, b"not restarted, with its flash drivers loaded", False),
]
for number, (typed, prompt, ending, status, said, ended) in enumerate(CASES):
    label = "%r, then %r at %r" % (typed, ending, prompt)
    report = os.path.join(work, "report.json")
    # A new device each: its settings files then show what this run's answers did.
    device = os.path.join(work, "dev%d" % number)
    subprocess.run([sim, "init", device], check=True, stderr=subprocess.DEVNULL)
    master, slave = pty.openpty()
    # A process group of its own, in the foreground of the terminal: Ctrl-C goes to it alone.
    child = subprocess.Popen([sim, "run", "--no-wait", "--report", report, "--device",
                              device], stdin=slave, stdout=slave,
                             stderr=slave, start_new_session=True,
                             env=dict(os.environ, ASAN_OPTIONS="disable_coredump=1"))
    os.close(slave)
    screen = b""

    def read_until(done, what):
        global screen
        end = time.monotonic() + GUARD
        while not done():
            if time.monotonic() > end:
                fail("%s: %s; the screen ends %r" % (label, what, screen[-300:]))
            if select.select([master], [], [], 0.05)[0]:
                try:
                    screen += os.read(master, 65536)
                except OSError:  # the terminal closed with the run
                    if child.poll() is not None:
                        return
    read_until(lambda: screen.endswith(CONFIRM), "no confirmation")
    if typed:
        os.write(master, typed)
        read_until(lambda: screen.endswith(prompt), "no prompt after the answer")
    if isinstance(ending, bytes):
        os.write(master, ending)
    else:
        os.kill(child.pid, ending)
    read_until(lambda: child.poll() is not None, "the run did not end")
    read_until(lambda: False if child.poll() is None else True, "")
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        screen += chunk
    os.close(master)
    if child.returncode != status:
        fail("%s: ended with %d, expected %d; the screen ends %r" % (label, child.returncode, status,
                                                                   screen[-500:]))
    if said not in screen:
        fail("%s: the runner did not say %r; the screen ends %r" % (label, said, screen[-500:]))
    # Every line of the runner begins at the start of one, after the console's last prompt.
    for at in range(len(screen)):
        if screen.startswith(b"fwupdate-sim: ", at) and at > 0 and screen[at - 1:at] != b"\n":
            fail("%s: a runner's line joined to the console's: %r" % (label, screen[at - 80:at + 40]))
    if json.load(open(report))["inputEnded"] != ended:
        fail("%s: the report's inputEnded is not %s" % (label, ended))
    # The answers the line names are those the settings files show: a new device's files hold
    # the default network and an older launch list until a run carries the current ones over.
    if ending == b"\x04" and prompt != CONFIRM:
        line = screen[screen.index(b"fwupdate-sim: input ended"):].split(b"\n")[0].decode()
        kept = {"network settings": "10.0.2.15" in settings_file(device, "lan2"),
                "automatic launch": "panel_v1" not in settings_file(device, "autolaunch")}
        for what, yes in kept.items():
            if ("keep the %s: %s" % (what, "Y" if yes else "N")) not in line:
                fail("%s: the files show keep the %s: %s, the line says %r"
                     % (label, what, "Y" if yes else "N", line))
PY
[ $? -eq 0 ] || exit 1
exit 0
