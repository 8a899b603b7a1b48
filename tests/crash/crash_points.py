#!/usr/bin/env python3
"""Crash points of one command on a device folder: the command runs with the sync recorder
preloaded; the folder is then rebuilt as the disk would hold it after a host crash right after
each sync (only what a sync made durable: a file's bytes when it was synced, a folder's entries
when it was synced, the rest as before the command, a file never synced empty), and each rebuilt
folder is judged: show --json reads it, its state claims no image the chips do not hold, and a
plain run goes ahead on it.

Usage: crash_points.py FWUPDATE-SIM RECORDER CASE (silent, interactive, first-release, recovery,
init)."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

SIM, RECORDER = (os.path.abspath(arg) for arg in sys.argv[1:3])
CASE = sys.argv[3]


def sim(*args, stdin=b"", env=None):
    return subprocess.run([SIM, *args], input=stdin, capture_output=True, env=env, timeout=120)


# Each case: how the device is made ready, the command under test and its input, and the run
# that a person makes next on the folder it leaves.
CASES = {
    "silent": (["init dev"], ["run", "--device", "dev", "--no-wait", "--", "-s"], b"", []),
    # Declines to keep the network settings: the carry-over rewrites them.
    "interactive": (["init dev"], ["run", "--device", "dev", "--no-wait"], b"yNYN", []),
    "first-release": (["init --legacy dev"], ["run", "--device", "dev", "--no-wait", "--", "-s"],
                      b"", []),
    "recovery": (["init dev", "run --device dev --no-wait --fault power:5000 -- -s"],
                 ["run", "--device", "dev", "--no-wait", "--assume-recovered", "--", "-s"], b"",
                 ["--assume-recovered"]),
    "init": ([], ["init", "dev"], b"", []),
}


def snapshot(root):
    """The folder as it stands: every folder's entries by inode, every file's bytes by inode."""
    folders, files = {}, {}
    for path, names, file_names in os.walk(root):
        entries = []
        for name in names + file_names:
            info = os.lstat(os.path.join(path, name))
            entries.append(("d" if name in names else "f", info.st_ino, name))
        folders[os.lstat(path).st_ino] = entries
        for name in file_names:
            full = os.path.join(path, name)
            with open(full, "rb") as f:
                files[os.lstat(full).st_ino] = f.read()
    return folders, files


def read_events(log):
    events = []
    with open(os.path.join(log, "events"), encoding="utf-8") as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        kind, inode, *rest = line.split("\t")
        if kind == "dir":
            entries = []
            for entry in lines:
                if entry == "end":
                    break
                what, child, name = entry.split("\t", 2)
                entries.append((what, int(child), name))
            events.append(("dir", int(inode), entries))
        else:
            events.append((kind, int(inode), rest[0] if rest else None))
    return events


def durable_after(base, events, count):
    """What the disk holds after the first count events: folders and files by inode."""
    folders, files = dict(base[0]), {k: ("bytes", v) for k, v in base[1].items()}
    for kind, inode, what in events[:count]:
        if kind == "new":  # a new inode: nothing of an older one that had its number
            folders.pop(inode, None)
            files[inode] = ("bytes", b"")
        elif kind == "dir":
            folders[inode] = what
        else:
            files[inode] = ("blob", what)
    return folders, files


def rebuild(durable, root_inode, log, into):
    folders, files = durable
    os.makedirs(into)
    pending = [(root_inode, into)]
    while pending:
        inode, path = pending.pop()
        for what, child, name in folders.get(inode, []):
            full = os.path.join(path, name)
            if what == "d":
                os.mkdir(full)
                pending.append((child, full))
                continue
            kind, content = files.get(child, ("bytes", b""))
            if kind == "blob":
                shutil.copyfile(os.path.join(log, content), full)
            else:
                with open(full, "wb") as f:
                    f.write(content)


def digest(path):
    h = hashlib.sha1()
    for chip in ("nor1.bin", "nor2.bin"):
        with open(os.path.join(path, chip), "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def main():
    ready, command, stdin, next_run = CASES[CASE]
    work = tempfile.mkdtemp(prefix="crash-points-")
    try:
        root = os.path.join(work, "root")
        log = os.path.join(work, "log")
        os.makedirs(root)
        os.makedirs(log)
        os.chdir(root)
        for step in ready:
            sim(*step.split())
        before = snapshot(root)
        chips_before = digest(os.path.join(root, "dev")) if CASE != "init" else None
        env = dict(os.environ, LD_PRELOAD=RECORDER, CRASH_RECORDER_DIR=log)
        done = sim(*command, stdin=stdin, env=env)
        said_made = CASE == "init" and done.returncode == 0 and b"made a new device" in done.stderr
        events = read_events(log)
        if not any(kind == "dir" for kind, _, _ in events):
            print(f"FAIL: {CASE}: the recorder saw no folder synced; is it preloaded?")
            return 1
        root_inode = os.lstat(root).st_ino
        faults, seen = [], set()
        os.chdir(work)
        for count in range(len(events) + 1):
            durable = durable_after(before, events, count)
            key = repr(sorted(durable[0].items())) + repr(sorted(durable[1].items()))
            if key in seen:
                continue  # a sync that made nothing new durable: the same folder as before
            seen.add(key)
            point = os.path.join(work, f"point-{count}")
            rebuild(durable, root_inode, log, point)
            dev = os.path.join(point, "dev")
            fault = judge(dev, count == len(events) and said_made, chips_before, next_run)
            if fault:
                faults.append(f"crash after sync {count} of {len(events)}: {fault}")
            shutil.rmtree(point)
        for fault in faults:
            print(f"FAIL: {CASE}: {fault}")
        print(f"{CASE}: {len(seen)} distinct crash points of {len(events) + 1} judged")
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def judge(dev, must_exist, chips_before, next_run):
    if not os.path.exists(dev):
        return "init said it made the device, which is absent" if must_exist else None
    if chips_before is None and not os.path.exists(os.path.join(dev, "state")):
        return None  # the parts moved in one by one, the state last: no device yet
    shown = sim("show", "--json", dev)
    if shown.returncode != 0:
        return "show refuses the folder: " + shown.stderr.decode(errors="replace").strip()
    record = json.loads(shown.stdout)[0]
    changed = chips_before is not None and digest(dev) != chips_before
    if record["starts"] and not record["verified"] and changed:
        return f"the state says the device starts, on chips the run changed ({record['chips']})"
    if CASE == "first-release" and record["registryVersion"] != "V1.0" and not record["verified"]:
        return f"the registry says {record['registryVersion']} over chips that are {record['chips']}"
    after = sim("run", "--device", dev, "--no-wait", *next_run, "--", "-s")
    if after.returncode != 0:
        lines = after.stderr.decode(errors="replace").strip().splitlines()
        return f"a run on it ends {after.returncode}: " + (lines[-1] if lines else "")
    return None


if __name__ == "__main__":
    sys.exit(main())
