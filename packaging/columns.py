#!/usr/bin/env python3
# Prints every line of a UTF-8 file that takes more than MOST columns on a terminal, where Hangul
# and other wide characters take two; exits 1 if there is one.
#   columns.py MOST FILE [NAME]   (NAME: how the lines are named, FILE by default)
import sys
import unicodedata

most = int(sys.argv[1])
path = sys.argv[2]
name = sys.argv[3] if len(sys.argv) > 3 else path
ok = True
for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
    width = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)
    if width > most:
        print(f"{name}:{number}: {width} columns, more than {most}: {line.strip()}")
        ok = False
sys.exit(0 if ok else 1)
