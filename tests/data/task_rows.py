#!/usr/bin/python3
"""Prints the task table, the sources and the copy folders of a program folder as dbfread, an
independent dBASE reader, sees them: one JSON document, rows in table order, deleted rows apart.

Usage: task_rows.py PROGRAM_FOLDER
"""
import json
import os
import sys

import dbfread

folder = sys.argv[1]
out = {}
for name in ("BDZ", "LST", "FLDC"):
    table = dbfread.DBF(os.path.join(folder, name + ".dbf"), encoding="utf-8", char_decode_errors="strict")
    out[name] = [dict(row) for row in table]
print(json.dumps(out, ensure_ascii=False, sort_keys=True, indent=1, default=str))
