"""Reads the table hk_testtool writes with dbfread, an independent dBASE reader.

Run: /usr/bin/python3 test_dbfread.py PATH_TO_hk_testtool
"""
import datetime
import os
import subprocess
import sys
import tempfile
import unittest

import dbfread

TOOL = None

# Every live row of the fixture, in file order; the deleted row must not show up.
EXPECTED = [
    {"ID": 1, "NAME": "Plain", "DAY": datetime.date(2024, 3, 5)},
    {"ID": 2, "NAME": "", "DAY": None},
    {"ID": None, "NAME": "Резервная копия документов", "DAY": datetime.date(1999, 12, 31)},
    {"ID": -1234567, "NAME": "O'Brien's backup", "DAY": datetime.date(2000, 2, 29)},
    {"ID": 6, "NAME": "Ёж 🦔 ёлка", "DAY": datetime.date(2038, 1, 19)},
]


class DbfFixtureTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        subprocess.run([TOOL, "dbf-fixture", self.tmp.name], check=True)
        self.path = os.path.join(self.tmp.name, "T.dbf")

    def tearDown(self):
        self.tmp.cleanup()

    def encoding(self):
        with open(os.path.join(self.tmp.name, "T.cpg"), encoding="ascii") as f:
            return f.read().strip()

    def test_cpg_names_utf8(self):
        self.assertEqual(self.encoding().upper(), "UTF-8")

    def test_live_rows_read_back(self):
        table = dbfread.DBF(self.path, encoding=self.encoding(), char_decode_errors="strict")
        self.assertEqual(table.field_names, ["ID", "NAME", "DAY"])
        types = {f.name: (f.type, f.length, f.decimal_count) for f in table.fields}
        self.assertEqual(types, {"ID": ("N", 8, 0), "NAME": ("C", 60, 0), "DAY": ("D", 8, 0)})
        self.assertEqual([dict(r) for r in table], EXPECTED)

    def test_deleted_row_kept_as_deleted(self):
        table = dbfread.DBF(self.path, encoding=self.encoding())
        deleted = [dict(r) for r in table.deleted]
        self.assertEqual(deleted, [{"ID": 5, "NAME": "to be deleted", "DAY": datetime.date(2020, 1, 1)}])
        self.assertEqual(table.header.numrecords, len(EXPECTED) + 1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_dbfread.py PATH_TO_hk_testtool")
    TOOL = sys.argv.pop(1)
    unittest.main()
