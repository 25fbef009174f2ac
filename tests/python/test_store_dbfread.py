"""Reads the four task tables that hk_testtool writes through the task database with dbfread,
an independent dBASE reader: every row and column as written, deleted rows apart.

Run: /usr/bin/python3 test_store_dbfread.py PATH_TO_hk_testtool
"""
import datetime
import os
import subprocess
import sys
import tempfile
import unittest

import dbfread

TOOL = None

TEXT_COLUMNS = {
    "NAME_ZAD": 120, "DATE_ZAD": 40, "TIME_ZAD": 40, "MESTO": 254, "PASSWD": 124, "LOGIN_FTP": 84,
    "PASSWD_FTP": 104, "DIRECT_FTP": 224, "ADRES_FTP": 204, "DEV_BURN": 254, "WDD_ARCH": 60,
    "NO_COMPRES": 254, "CMD_BEFORE": 254, "CMD_AFTER": 254,
}
BDZ_COLUMNS = [
    "ID", "NAME_ZAD", "TYPE_ZAD", "STATUS", "DATE_ZAD", "TIME_ZAD", "MESTO", "TAG_FIL", "PASSWD",
    "PORT_FTP", "LOGIN_FTP", "PASSWD_FTP", "DIRECT_FTP", "HDD_SAVE", "FTP_SAVE", "CD_SAVE", "LAN_SAVE",
    "ADRES_FTP", "SET_ARCH", "TYPE_ARCH", "DEV_BURN", "MULT_SESS", "TYP_DEL_AR", "WDD_ARCH", "COMPRESS",
    "MIRROR", "ONLY_READ", "HIDDEN", "SYSTEM", "NO_COMPRES", "AUTO_DEL", "COLOR_CUB", "CATCH_UP",
    "ZIP_AES", "FULL_EVERY", "STALE_DAYS", "CHECK_COPY", "CMD_BEFORE", "CMD_AFTER", "CMD_LIMIT", "CMD_NEED", "SPEED_KB", "WAIT_POWER",
]
WIDE_INTEGERS = {"ID", "PORT_FTP"}
NARROW_INTEGERS = {"CATCH_UP", "ZIP_AES", "CHECK_COPY", "CMD_NEED", "WAIT_POWER"}
OTHER_WIDTHS = {"CMD_LIMIT": 6, "SPEED_KB": 8}


def bdz_layout(columns=BDZ_COLUMNS):
    out = {}
    for name in columns:
        if name in TEXT_COLUMNS:
            out[name] = ("C", TEXT_COLUMNS[name], 0)
        else:
            out[name] = ("N", 11 if name in WIDE_INTEGERS else 1 if name in NARROW_INTEGERS else
                         OTHER_WIDTHS.get(name, 4), 0)
    return out


LAYOUT = {
    "BDZ": bdz_layout(),
    "LST": {"NAME_FILES": ("C", 254, 0), "ID_ZAD": ("N", 11, 0), "FLS_FILES": ("N", 4, 0)},
    "HSTF": {"ID": ("N", 11, 0), "NAME_FILES": ("C", 254, 0), "DT_RUN": ("D", 8, 0), "FLAGS": ("N", 4, 0),
             "ID_TASK": ("N", 11, 0)},
    "FLDC": {"FOLD_COPY": ("C", 254, 0), "ID_TASK": ("N", 11, 0)},
}


def counter_row(next_key):
    row = {name: ("" if name in TEXT_COLUMNS else None) for name in BDZ_COLUMNS}
    row.update(ID=next_key, TYPE_ZAD=-1)
    return row


def task_row(**values):
    """A task as the editor saves it: every column written, empty text read back as ''."""
    row = {name: ("" if name in TEXT_COLUMNS else 0) for name in BDZ_COLUMNS}
    row.update(PORT_FTP=21, COLOR_CUB=None)
    row.update(values)
    return row


def expected(folder):
    archives = os.path.join(folder, "archives")
    return {
        "BDZ": (
            [
                counter_row(5),
                task_row(ID=1, NAME_ZAD="Резервная копия документов", TYPE_ZAD=2, TIME_ZAD="21:00:00",
                         MESTO="/home/иван/Архив/", HDD_SAVE=1, COMPRESS=5, NO_COMPRES="zip,rar", COLOR_CUB=42),
                task_row(ID=2, NAME_ZAD="O'Brien's \"weekly\" backup", TYPE_ZAD=3, DATE_ZAD="1",
                         TIME_ZAD="08:00:00", MESTO="/srv/backup/", PASSWD="it's; secret", PORT_FTP=2121,
                         LOGIN_FTP="o'brien", PASSWD_FTP="p'w;d \"x\"", DIRECT_FTP="/upload/недельные/",
                         ADRES_FTP="ftp.example.org", HDD_SAVE=1, FTP_SAVE=1, LAN_SAVE=1, TYPE_ARCH=1,
                         NO_COMPRES="avi,mp4"),
                task_row(ID=4, NAME_ZAD="Ёж 🦔 monthly", TYPE_ZAD=4, DATE_ZAD="15", TIME_ZAD="23:59:59", CD_SAVE=1,
                         DEV_BURN="/dev/sr0", TYP_DEL_AR=2, WDD_ARCH="3 weeks", MIRROR=1, ONLY_READ=1, HIDDEN=1,
                         SYSTEM=1, AUTO_DEL=1),
            ],
            [
                task_row(ID=3, NAME_ZAD="to be deleted", TYPE_ZAD=1, DATE_ZAD="15.03.2024", TIME_ZAD="10:00:00",
                         LAN_SAVE=1),
            ],
        ),
        "LST": (
            [
                {"NAME_FILES": "/home/иван/Документы/", "ID_ZAD": 1, "FLS_FILES": 2},
                {"NAME_FILES": "/home/иван/notes.txt", "ID_ZAD": 1, "FLS_FILES": 1},
                {"NAME_FILES": "/srv/data/*.txt|*.tmp", "ID_ZAD": 2, "FLS_FILES": 2},
            ],
            [{"NAME_FILES": "/tmp/gone", "ID_ZAD": 3, "FLS_FILES": 1}],
        ),
        "HSTF": (
            [
                {"ID": 0, "NAME_FILES": os.path.join(archives, "март.zip"), "DT_RUN": datetime.date(2024, 3, 10),
                 "FLAGS": 0, "ID_TASK": 1},
                {"ID": 0, "NAME_FILES": os.path.join(archives, "январь.zip"), "DT_RUN": datetime.date(2024, 1, 5),
                 "FLAGS": 0, "ID_TASK": 1},
            ],
            [{"ID": 0, "NAME_FILES": os.path.join(archives, "gone.zip"), "DT_RUN": datetime.date(2024, 2, 1),
              "FLAGS": 0, "ID_TASK": 3}],
        ),
        "FLDC": (
            [
                {"FOLD_COPY": "/media/usb/копии", "ID_TASK": 2},
                {"FOLD_COPY": "/mnt/nas/it's here", "ID_TASK": 2},
            ],
            [{"FOLD_COPY": "/tmp/gone copy", "ID_TASK": 3}],
        ),
    }


class StoreFixtureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.folder = cls.tmp.name
        subprocess.run([TOOL, "store-fixture", cls.folder], check=True)
        cls.expected = expected(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def open(self, name, **kwargs):
        with open(os.path.join(self.folder, name + ".cpg"), encoding="ascii") as f:
            encoding = f.read().strip()
        self.assertEqual(encoding.upper(), "UTF-8")
        return dbfread.DBF(os.path.join(self.folder, name + ".dbf"), encoding=encoding,
                           char_decode_errors="strict", **kwargs)

    def test_columns(self):
        for name, layout in LAYOUT.items():
            with self.subTest(table=name):
                table = self.open(name)
                self.assertEqual(table.field_names, list(layout))
                self.assertEqual({f.name: (f.type, f.length, f.decimal_count) for f in table.fields}, layout)

    def test_live_rows_read_back_as_written(self):
        for name, (live, _) in self.expected.items():
            with self.subTest(table=name):
                self.assertEqual([dict(r) for r in self.open(name)], live)

    def test_deleted_rows_kept_apart(self):
        for name, (live, deleted) in self.expected.items():
            with self.subTest(table=name):
                table = self.open(name)
                self.assertEqual([dict(r) for r in table.deleted], deleted)
                self.assertEqual(table.header.numrecords, len(live) + len(deleted))

    def test_raw_values_are_plain_dbase(self):
        # Numbers as ASCII digits, dates as YYYYMMDD: what any dBASE reader expects.
        table = self.open("HSTF", raw=True)
        for row in table:
            self.assertRegex(row["DT_RUN"], rb"^\d{8}$")
            self.assertRegex(row["ID_TASK"], rb"^ *\d+$")


class CatchUpColumnAddedTest(unittest.TestCase):
    """A task table written before the optional columns, after a save set CATCH_UP, ZIP_AES,
    FULL_EVERY, STALE_DAYS, CHECK_COPY, CMD_AFTER and SPEED_KB for one task: those come last, in that
    order; the optional columns the save left at 0 or empty are not added."""

    def test_column_added_last_and_every_row_kept(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([TOOL, "catch-up-fixture", folder], check=True)
            table = dbfread.DBF(os.path.join(folder, "BDZ.dbf"), encoding="utf-8", char_decode_errors="strict")
            added = ["CATCH_UP", "ZIP_AES", "FULL_EVERY", "STALE_DAYS", "CHECK_COPY", "CMD_AFTER", "SPEED_KB"]
            columns = BDZ_COLUMNS[:BDZ_COLUMNS.index("CATCH_UP")] + added
            self.assertEqual(table.field_names, columns)
            self.assertEqual({f.name: (f.type, f.length, f.decimal_count) for f in table.fields},
                             bdz_layout(columns))
            rows = [(r["ID"], r["TYPE_ZAD"], r["NAME_ZAD"], r["TIME_ZAD"]) + tuple(r[c] for c in added)
                    for r in table]
            self.assertEqual(rows, [(1, 2, "Ночная копия", "02:00:00", 1, 1, 7, 5, 2, "/usr/bin/logger done", 256),
                                    (4, -1, "", "", None, None, None, None, None, "", None),
                                    (2, 2, "Weekly", "02:00:00", None, None, None, None, None, "", None)])
            self.assertEqual([r["NAME_ZAD"] for r in table.deleted], ["Gone"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_store_dbfread.py PATH_TO_hk_testtool")
    TOOL = sys.argv.pop(1)
    unittest.main()
