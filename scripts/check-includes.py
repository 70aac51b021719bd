#!/usr/bin/env python3
"""Checks every product file's #include "..." against the rooms' table in ARCHITECTURE.md.

The table's "room" column names each room's folder; its "may include" column says what the
room's files may include besides their own room:
  `a/b/`                  the files of room a/b/ (not of the rooms below it)
  `a/b/name`              that file (name.h, or a platform's name_posix.h / name_win32.h;
                          the suffix may be written)
  a bare word             the room whose folder ends in that word (layer, parse, net)
  X (`glob`) in `glob` only   an include matching the first glob, from files matching the second
Anything else there (the standard library, a library's name, prose) speaks of includes in
angle brackets, which are not checked. Prints file:line and the rule broken for each include
outside the table; exits 1 when there is any.
  python3 scripts/check-includes.py [source root]
"""
import fnmatch
import os
import posixpath
import re
import sys

HEADER = ["room", "target", "holds", "may include"]
SOURCE_SUFFIXES = (".h", ".cpp")
PLATFORM_SUFFIXES = ("", "_posix", "_win32")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TICKED = re.compile(r"`([^`]+)`")
ONLY_FROM = re.compile(r"\(`([^`]+)`\)\s+in\s+`([^`]+)`\s+only")


class Rule:
    def __init__(self):
        self.rooms = set()  # folders, ending in "/"
        self.files = set()  # paths without their suffix
        self.only_from = []  # (include glob, including file glob)


def table_rows(architecture):
    """The cells of each row of the table whose header is HEADER."""
    rows, in_table = [], False
    for line in architecture.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells is None:
            in_table = False
        elif [c.lower() for c in cells] == HEADER:
            in_table = True
        elif in_table and not set(line) <= set("|-: "):
            rows.append(cells)
    return rows


def split_outside_ticks(cell):
    pieces, current, ticked = [], "", False
    for char in cell:
        if char == "`":
            ticked = not ticked
        if char in ",;" and not ticked:
            pieces.append(current)
            current = ""
        else:
            current += char
    return pieces + [current]


def parse_rules(rows):
    rooms = [TICKED.search(cells[0]).group(1) for cells in rows]
    by_last_word = {room.rstrip("/").split("/")[-1]: room for room in rooms}
    rules = {}
    for room, cells in zip(rooms, rows):
        rule = rules[room] = Rule()
        for piece in split_outside_ticks(cells[3]):
            piece = piece.strip()
            only = ONLY_FROM.search(piece)
            if only:
                rule.only_from.append(only.groups())
                continue
            for token in TICKED.findall(piece):
                if token.endswith("/"):
                    rule.rooms.add(token)
                else:
                    rule.files.add(os.path.splitext(token)[0])
            if not TICKED.search(piece) and piece in by_last_word:
                rule.rooms.add(by_last_word[piece])
    return rules


def room_of(path, rooms):
    """The deepest room whose folder holds path, or None."""
    holders = [room for room in rooms if path.startswith(room)]
    return max(holders, key=len) if holders else None


def allowed(rule, room, included, included_room, including):
    if included_room == room or included_room in rule.rooms:
        return True
    stem = os.path.splitext(included)[0]
    if any(stem == f + suffix for f in rule.files for suffix in PLATFORM_SUFFIXES):
        return True
    return any(fnmatch.fnmatch(included, header) and fnmatch.fnmatch(os.path.basename(including), source)
               for header, source in rule.only_from)


def product_files(root, rooms):
    for room in sorted(rooms):
        for folder, _, names in os.walk(os.path.join(root, room)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    if room_of(path, rooms) == room:
                        yield path, room


def resolved(root, including, included):
    """The included file's path from the root: beside the including file first, as the compiler
    looks for it."""
    beside = posixpath.join(posixpath.dirname(including), included)
    return posixpath.normpath(beside if os.path.isfile(os.path.join(root, beside)) else included)


def breaches(root, rules):
    for path, room in product_files(root, rules):
        with open(os.path.join(root, path), encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = resolved(root, path, match.group(1))
                included_room = room_of(included, rules)
                if included_room is None:
                    yield f"{path}:{number}: includes \"{included}\", which is in no room of the table"
                elif not allowed(rules[room], room, included, included_room, path):
                    yield (f"{path}:{number}: {room} includes \"{included}\" of {included_room}, "
                           f"which its row of ARCHITECTURE.md does not allow")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as architecture:
        rows = table_rows(architecture.read())
    if not rows:
        print("ARCHITECTURE.md has no table of rooms (| room | target | holds | may include |)")
        return 1
    found = list(breaches(root, parse_rules(rows)))
    for breach in found:
        print(breach)
    print(f"includes: {len(found)} outside the table of rooms" if found else "includes: all within the table of rooms")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
