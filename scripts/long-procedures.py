#!/usr/bin/env python3
"""Lists the product code's procedures longer than a number of lines (50 by default), longest
first, from their first line to their closing brace:
  python3 scripts/long-procedures.py [lines]
A reading of the layout, not a parser: a procedure is a block whose opening line ends in "{"
after a ")" (or a ") const", "noexcept", "override"), closed by a "}" at the indentation of its
first line;
lambdas and control statements are not procedures. Exits 0 whatever it finds.
"""
import os
import re
import sys

ROOMS = ["diagnostics", "dir_listing", "local_files", "ftp_client", "log_report", "upload_job"]
OPENING = re.compile(r"^(\s*)(.*\)\s*(const|noexcept|override|final|\s)*(->\s*[\w:<>,\s*&]+)?)\s*\{\s*$")
CONTROL = re.compile(r"^\s*(\}\s*)?(if|for|while|switch|else|do|catch|try)\b")
LAMBDA = re.compile(r"\[[^\]]*\]\s*(\([^)]*\))?\s*(mutable\s*)?(->\s*[\w:<>]+\s*)?\{\s*$")
NAME = re.compile(r"([\w:~]+|operator\S+)\s*\(")


def first_line(lines, index):
    """The first line of the declaration that ends on line `index`."""
    start = index
    while start > 0:
        previous = lines[start - 1].strip()
        if not previous or previous.endswith((";", "}", "{", ":")) or previous.startswith(("//", "#", "template")):
            break
        start -= 1
    return start


def procedures(path):
    with open(path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    for index, line in enumerate(lines):
        match = OPENING.match(line)
        if not match or CONTROL.match(line) or LAMBDA.search(line):
            continue
        start = first_line(lines, index)
        closing = re.match(r"\s*", lines[start]).group(0) + "}"
        end = next((i for i in range(index + 1, len(lines)) if lines[i].rstrip() == closing), None)
        if end is None:
            continue
        signature = " ".join(l.strip() for l in lines[start:index + 1])
        name = NAME.search(signature)
        yield start + 1, end - start + 1, name.group(1) if name else signature


def main():
    limit = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = []
    for room in ROOMS:
        for folder, _, names in os.walk(os.path.join(root, room)):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(folder, name)
                    for line, length, procedure in procedures(path):
                        if length > limit:
                            found.append((length, os.path.relpath(path, root), line, procedure))
    for length, path, line, procedure in sorted(found, reverse=True):
        print(f"{length:4} lines  {path}:{line}  {procedure}")
    print(f"{len(found)} procedures over {limit} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
