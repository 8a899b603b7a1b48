# The README's walkthrough run as written: every "$ " line of its section "Rehearsing an update",
# in order, in a shell of its own, from a checkout whose build/default is the build under test;
# what each prints (standard output and error together) is compared with the lines under it.
#
# Usage: python3 readme_walkthrough.py README BUILD-DIR [--changed]
# In the README's blocks, a line "..." stands for any lines (none included), a line ending in
# " ..." for the rest of that line; a line that carriage returns rewrite is taken as the screen
# leaves it; UTC times, process ids and the walkthrough's own temporary folder may differ. --changed alters the first output line of the walkthrough and passes only
# when that command is then found to differ: the check of the check. Exit status 0 when every
# block matches, 1 when one does not, 77 when the build embeds another payload than the default
# one, whose figures the README shows (another version alone changes them), or cannot run the
# ARM program the walkthrough rehearses.
import os
import re
import subprocess
import sys
import tempfile

SECTION = "## Rehearsing an update"
# The default payload, by the sizes and CRC-32s the build records (record/payload_record.inc): the
# image's alone would take a payload of another version or model for the default.
DEFAULT_RECORD_ROWS = [
    '{FW_TEXT("FIRMWARE"), 101, 25203475u, 0xFF1A0848u}',
    '{FW_TEXT("FIRMWARE"), 105, 191u, 0x7C05964Au}',
    '{FW_TEXT("DRIVER"), 102, 14336u, 0x82ED46E6u}',
    '{FW_TEXT("DRIVER"), 106, 3584u, 0x0E217340u}',
]
PLACEHOLDERS = [
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"), "<TIME>"),
    (re.compile(r"process \d+"), "process <PID>"),
    (re.compile(r"/\S*?/tmp\.[A-Za-z0-9]{10}"), "<FOLDER>"),
]


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


def walkthrough_blocks(readme):
    """The section's indented blocks whose first line is a command: [(line number, lines)]."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    start = lines.index(SECTION)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    blocks = []
    i = start
    while i < end:
        if not lines[i].startswith("    "):
            i += 1
            continue
        first = i
        # A block goes on over blank lines while indented lines follow.
        while i < end and (lines[i].startswith("    ") or
                           (lines[i] == "" and i + 1 < end and lines[i + 1].startswith("    "))):
            i += 1
        block = [line[4:] for line in lines[first:i]]
        if block[0].startswith("$ "):
            blocks.append((first + 1, block))
    return blocks


def commands_of(blocks):
    """Each command with the lines it is shown to print: [(line number, command, expected)]."""
    commands = []
    for number, block in blocks:
        for offset, line in enumerate(block):
            if line.startswith("$ "):
                commands.append((number + offset, line[2:], []))
            else:
                commands[-1][2].append(line)
    return commands


def shown(line):
    """A line as the screen leaves it: each carriage return writes over the piece before it
    (the updater pads a piece to cover the last), and trailing blanks are not seen."""
    pieces = [piece.rstrip() for piece in line.split("\r")]
    return next((piece for piece in reversed(pieces) if piece), "")


def normal(line):
    line = shown(line)
    for pattern, placeholder in PLACEHOLDERS:
        line = pattern.sub(placeholder, line)
    return line


def matches(expected, actual):
    """Whether the actual lines are the expected ones, "..." and a trailing " ..." eliding."""
    expected = [normal(line) for line in expected]
    actual = [normal(line) for line in actual]
    memo = {}

    def at(i, j):
        if (i, j) in memo:
            return memo[i, j]
        if i == len(expected):
            result = j == len(actual)
        elif expected[i] == "...":
            result = any(at(i + 1, k) for k in range(j, len(actual) + 1))
        elif j == len(actual):
            result = False
        elif expected[i].endswith(" ..."):
            result = actual[j].startswith(expected[i][:-4]) and at(i + 1, j + 1)
        else:
            result = actual[j] == expected[i] and at(i + 1, j + 1)
        memo[i, j] = result
        return result

    return at(0, 0)


def run(commands, build, work):
    """Runs the commands in one shell from a checkout of build; each one's output, as lines."""
    checkout = os.path.join(work, "checkout")
    os.makedirs(os.path.join(checkout, "build"))
    os.symlink(os.path.realpath(build), os.path.join(checkout, "build", "default"))
    outputs = os.path.join(work, "outputs")
    os.mkdir(outputs)
    script = ["__status=0"]
    for index, (_, command, _) in enumerate(commands):
        # Each command sees the status of the one before it, as at a prompt, and no input but
        # its own.
        script.append("( exit $__status ); { %s\n} </dev/null >'%s/%d' 2>&1; __status=$?"
                      % (command, outputs, index))
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), LC_ALL="C.UTF-8")
    os.mkdir(env["TMPDIR"])
    subprocess.run(["bash", "-c", "\n".join(script)], cwd=checkout, env=env, check=False)
    result = []
    for index in range(len(commands)):
        path = os.path.join(outputs, str(index))
        text = open(path, "rb").read().decode("utf-8", "replace") if os.path.exists(path) else ""
        result.append(text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"))
        if text == "":
            result[-1] = []
    return result


def arm_program_absence(build):
    """Why the walkthrough's ARM program cannot run in this build, or "" when it can."""
    absent = os.environ.get("FW_ARM_PROGRAM_ABSENT", "")
    if absent:
        return absent
    program = os.path.join(build, "device-armv4i", "fwupdate-armv4i-check.exe")
    if not os.path.isfile(program):
        return program + " is missing, though this build makes it: build again"
    version = subprocess.run([os.path.join(build, "fwupdate-sim"), "--version"],
                             capture_output=True, text=True, check=False).stdout
    # In the words of the other tests that need the CPU, so that ctest names the reason once.
    line = next((line for line in version.split("\n") if line.startswith("run --program: ")), "")
    if line.startswith("run --program: not in this build"):
        return line + ": bash tools/setup.sh installs it, then configure again"
    return ""


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--changed"):
        fail("usage: readme_walkthrough.py README BUILD-DIR [--changed]")
    readme, build = sys.argv[1], sys.argv[2]
    changed = len(sys.argv) == 4
    record = os.path.join(build, "payload", "record", "payload_record.inc")
    rows = open(record, encoding="utf-8").read()
    if not all(row in rows for row in DEFAULT_RECORD_ROWS):
        print("skipped: the README shows the default payload's figures, and this build embeds "
              "another")
        sys.exit(77)
    commands = commands_of(walkthrough_blocks(readme))
    if not commands:
        fail(readme + ": no commands in the section " + SECTION)
    # The walkthrough ends by rehearsing the ARM program: without it the commands before it still
    # run and are compared, and the test is then skipped for the same reason as the ARM tests.
    absent = ""
    first_arm = next((i for i, (_, command, _) in enumerate(commands)
                      if "device-armv4i" in command), None)
    if first_arm is not None:
        absent = arm_program_absence(build)
        if absent:
            commands = commands[:first_arm]
    altered = None
    if changed:
        altered = next(i for i, (_, _, expected) in enumerate(commands)
                       if expected and expected[0] != "...")
        commands[altered][2][0] += " (changed)"
        commands = commands[:altered + 1]
    with tempfile.TemporaryDirectory(prefix="fwupdate-readme.") as work:
        outputs = run(commands, build, work)
    for index, ((number, command, expected), actual) in enumerate(zip(commands, outputs)):
        if matches(expected, actual):
            continue
        if changed and index == altered:
            print("the changed line of README line %d is found to differ" % number)
            return
        print("README line %d: $ %s" % (number, command), file=sys.stderr)
        print("--- the README shows:", file=sys.stderr)
        print("\n".join(expected), file=sys.stderr)
        print("--- it printed:", file=sys.stderr)
        print("\n".join(line[:300] for line in actual[:60]), file=sys.stderr)
        fail("README line %d: the output differs" % number)
    if changed:
        fail("the changed output line was not found to differ")
    print("the walkthrough's %d commands print what the README shows" % len(commands))
    if absent:
        print("skipped: the commands from README line %d on: %s" % (
            commands_of(walkthrough_blocks(readme))[first_arm][0], absent))
        sys.exit(77)


main()
