#!/usr/bin/env python3
"""The control's part of a Wine prefix's registry, for comparing what two
ways of registering leave behind.

    registry_snapshot.py take PREFIX RGS TLB OUT   the keys and values below the control's own keys
    registry_snapshot.py compare A B               the differences; exit 1 when there are any
    registry_snapshot.py empty A                   exit 1 unless A holds nothing

The control's own keys (its class, program identifiers, type library and
interfaces) come from the registry script and the type library, as the
installer package's entries do. Both registry views are read: the 64-bit one
(Software\\Classes) and the 32-bit one (Software\\Classes\\Wow6432Node). A
snapshot line is "view<TAB>key<TAB>value name<TAB>value"; a key without
values gives one line with an empty name and the value "(key)". Key names
compare without regard to case, as the registry treats them, and a value's
trailing backslash is dropped (an installer writes a directory as "...\\").
The prefix's wineserver must have ended (wineserver -w) so that the registry
file is current.
"""

import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "installer"))
import registry_entries  # noqa: E402

CLASSES = "software\\classes\\"
WOW = "wow6432node\\"


def unescape(s):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "0": "\0"}.get(m.group(1), m.group(1)), s)


def read_reg(path):
    """{key (as written, with single backslashes): {value name: text}}"""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("["):
            m = re.match(r"\[(.*)\](?: \d+)?$", line)
            current = keys.setdefault(unescape(m.group(1)), {}) if m else None
            continue
        if current is None or not line or line.startswith("#") or line.startswith(";"):
            continue
        while line.endswith("\\") and i < len(lines):
            line = line[:-1] + lines[i].strip()
            i += 1
        m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
        if not m:
            continue
        name = "" if m.group(1) == "@" else unescape(m.group(2))
        raw = m.group(3)
        sm = re.match(r'^"((?:[^"\\]|\\.)*)"$', raw)
        current[name] = unescape(sm.group(1)) if sm else raw
    return keys


def take(prefix, rgs, tlb_path, out):
    tlb = registry_entries.TypeLibrary(tlb_path)
    entries = registry_entries.control_entries(open(rgs, encoding="utf-8").read(), tlb, "", "")
    roots = [r.lower() for r in registry_entries.root_keys(entries)]
    rows = []
    for key, values in read_reg(os.path.join(prefix, "system.reg")).items():
        low = key.lower()
        if not low.startswith(CLASSES):
            continue
        rest = low[len(CLASSES):]
        view = "64"
        if rest.startswith(WOW):
            view, rest = "32", rest[len(WOW):]
        if not any(rest == r or rest.startswith(r + "\\") for r in roots):
            continue
        # The original spelling of the key below the view, upper-cased:
        # the registry compares key names without regard to case.
        shown = key[len(key) - len(rest):].upper()
        if not values:
            rows.append(f"{view}\t{shown}\t\t(key)")
        for name, value in values.items():
            rows.append(f"{view}\t{shown}\t{name}\t{value.rstrip(chr(92))}")
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(r + "\n" for r in sorted(rows)))
    print(f"registry snapshot: {len(rows)} entries in {out}")


def load(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def compare(a, b):
    left, right = set(load(a)), set(load(b))
    only_a, only_b = sorted(left - right), sorted(right - left)
    for row in only_a:
        print(f"only in {os.path.basename(a)}: {row}")
    for row in only_b:
        print(f"only in {os.path.basename(b)}: {row}")
    if only_a or only_b:
        print(f"registry comparison: {len(only_a) + len(only_b)} differences")
        return 1
    print(f"registry comparison: {len(left)} entries, key for key identical")
    return 0


def empty(a):
    rows = load(a)
    for row in rows:
        print(f"left behind: {row}")
    return 1 if rows else 0


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "take":
        take(*sys.argv[2:])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        return compare(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 3 and sys.argv[1] == "empty":
        return empty(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
