#!/usr/bin/env python3
"""Reads a page written by `hoardkeep --fleet SOURCE --html FILE` with Python's own HTML parser.

Prints the table's rows as JSON (the header row first), each cell the text the parser found.
Exits 1 when the page holds an element the page never writes itself (a value that was not
escaped), a script or a link to elsewhere, or no table.

usage: check_fleet_page.py PAGE
"""
import json
import sys
from html.parser import HTMLParser

ALLOWED = {"html", "head", "meta", "title", "style", "body", "h1", "p", "table", "tr", "th", "td"}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.faults, self.tables = [], None, [], 0

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED:
            self.faults.append("element <%s>" % tag)
        for name, value in attrs:
            if name.startswith("on") or name in ("href", "src"):
                self.faults.append("attribute %s=%r" % (name, value))
        if tag == "table":
            self.tables += 1
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None and self.rows:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


page = Page()
with open(sys.argv[1], encoding="utf-8") as f:
    page.feed(f.read())
page.close()
if page.tables != 1:
    page.faults.append("%d tables" % page.tables)
print(json.dumps({"rows": page.rows, "faults": page.faults}))
sys.exit(1 if page.faults else 0)
