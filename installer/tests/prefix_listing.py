#!/usr/bin/env python3
"""Listings of a Wine prefix for the installer tests: every registry key and value and every file
of drive C, one a line, so that two listings can be compared.

usage: prefix_listing.py list PREFIX MACHINE_HIVE USERS_HIVE OUTPUT [BEFORE [--allow PATTERN]...]
           MACHINE_HIVE and USERS_HIVE as registry_snapshot.exe saved them; with BEFORE, then
           compares as diff does
       prefix_listing.py diff BEFORE AFTER [--allow PATTERN]...
           prints what differs (- only before, + only after) and its counts; exit 1 when
           something differs that no PATTERN (a regular expression) matches
       prefix_listing.py count LISTING
           keys, values and files of a listing
"""
import os
import re
import sys


def hive_lines(path, root):
    """Keys and values of a hive saved in Wine's text format; times are left out. Every key
    of a saved key's path counts as present."""
    lines = set()
    key = None
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    # A long value continues on the next line after a backslash.
    text = re.sub(r"\\\n\s*", "", text)
    for line in text.splitlines():
        match = re.match(r"^\[(.*)\](?: \d+)?$", line)
        if match:
            key = root + "\\" + match.group(1).replace("\\\\", "\\")
            parts = key.split("\\")
            for i in range(1, len(parts) + 1):
                lines.add("key " + "\\".join(parts[:i]))
        elif key and line and not line.startswith(("#", ";")):
            lines.add("value %s\\\\%s" % (key, line))
    return lines


def file_lines(prefix):
    """Every folder and file of drive C, with each file's size; links are not followed."""
    lines = set()
    drive = os.path.join(prefix, "drive_c")
    for folder, folders, files in os.walk(drive):
        relative = os.path.relpath(folder, drive)
        base = "C:" if relative == "." else "C:\\" + relative.replace("/", "\\")
        lines.add("folder " + base)
        for name in files:
            path = os.path.join(folder, name)
            size = os.lstat(path).st_size
            lines.add("file %s\\%s %d" % (base, name, size))
        folders[:] = [d for d in folders if not os.path.islink(os.path.join(folder, d))]
    return lines


def read(path):
    with open(path, encoding="utf-8") as f:
        return set(f.read().splitlines())


def counts(lines):
    kinds = {}
    for line in lines:
        kind = line.split(" ", 1)[0]
        kinds[kind] = kinds.get(kind, 0) + 1
    return ", ".join("%d %ss" % (kinds.get(k, 0), k) for k in ("key", "value", "folder", "file"))


def compare(before, after, patterns):
    allowed = [re.compile(p) for p in patterns]
    unexpected = 0
    for sign, lines in (("-", before - after), ("+", after - before)):
        for line in sorted(lines):
            expected = any(p.search(line) for p in allowed)
            unexpected += not expected
            print("%s %s%s" % (sign, line, "   (allowed)" if expected else ""))
    print("before: %s; after: %s; %d differences not allowed" %
          (counts(before), counts(after), unexpected))
    return 1 if unexpected else 0


def allow_patterns(args):
    if len(args) % 2 or any(a != "--allow" for a in args[::2]):
        raise SystemExit(__doc__)
    return args[1::2]


def main(argv):
    if len(argv) >= 6 and argv[1] == "list":
        prefix, machine, users, output = argv[2:6]
        lines = hive_lines(machine, "HKLM") | hive_lines(users, "HKU") | file_lines(prefix)
        with open(output, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in sorted(lines)))
        if len(argv) == 6:
            return 0
        return compare(read(argv[6]), lines, allow_patterns(argv[7:]))
    if len(argv) >= 4 and argv[1] == "diff":
        return compare(read(argv[2]), read(argv[3]), allow_patterns(argv[4:]))
    if len(argv) == 3 and argv[1] == "count":
        print(counts(read(argv[2])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
