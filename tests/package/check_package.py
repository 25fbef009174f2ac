#!/usr/bin/python3
"""Builds the Debian package from a build folder, unpacks it into a temporary root and tries what
a user would: the unpacked program's --help, --version and --list-tasks, and the validators of the
desktop entry, the AppStream metainfo and the manual page (lintian too when it is installed).

usage: check_package.py BUILD_DIR VERSION CPACK
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, VERSION, CPACK = sys.argv[1], sys.argv[2], sys.argv[3]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="hk_package_")
        # The package goes to a folder of its own so nothing of it lands in the build folder.
        out = os.path.join(cls.tmp, "out")
        r = run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out], cwd=BUILD)
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        debs = glob.glob(os.path.join(out, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert r.returncode == 0, r.stderr
        home = os.path.join(cls.tmp, "home")
        cls.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
                       XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"))
        cls.env.pop("HOARDKEEP_HOME", None)
        for d in ("data", "cache", "config", "run"):
            os.makedirs(os.path.join(home, d), mode=0o700)
        cls.program = os.path.join(cls.root, "usr/bin/hoardkeep")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def file(self, rel):
        path = os.path.join(self.root, rel)
        self.assertTrue(os.path.isfile(path), rel)
        return path

    def test_control_has_description_and_library_dependencies(self):
        r = run(["dpkg-deb", "-f", self.deb, "Package", "Version", "Depends", "Description"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Package: hoardkeep", r.stdout)
        self.assertIn("Version: " + VERSION, r.stdout)
        self.assertRegex(r.stdout, r"Depends:.*libqt6core6")
        self.assertRegex(r.stdout, r"Depends:.*libdeflate")
        self.assertRegex(r.stdout, r"Depends:.*zlib1g")
        # The window needs Qt's X11 platform plugin, which the Qt libraries only recommend.
        self.assertRegex(r.stdout, r"Depends:.*qt6-qpa-plugins")
        self.assertRegex(r.stdout, r"Description: \S.*\n \S")

    def test_every_file_lies_in_the_install_tree(self):
        r = run(["dpkg-deb", "-c", self.deb])
        self.assertEqual(r.returncode, 0, r.stderr)
        paths = [line.split()[-1] for line in r.stdout.splitlines()]
        self.assertTrue(paths)
        for p in paths:
            self.assertTrue(p == "./" or p.startswith("./usr/"), p)
        for rel in ("usr/bin/hoardkeep", "usr/libexec/hoardkeep/parting", "usr/libexec/hoardkeep/_sd"):
            self.assertTrue(os.access(self.file(rel), os.X_OK), rel)
        for rel in ("usr/share/hoardkeep/Vorbex.html", "usr/share/icons/hicolor/scalable/apps/hoardkeep.svg",
                    "usr/share/icons/hicolor/48x48/apps/hoardkeep.png",
                    "usr/share/icons/hicolor/256x256/apps/hoardkeep.png"):
            self.file(rel)

    def test_unpacked_program_prints_help_and_version(self):
        r = run([self.program, "--version"], env=self.env)
        self.assertEqual((r.returncode, r.stdout), (0, "Hoardkeep %s\n" % VERSION), r.stderr)
        r = run([self.program, "--help"], env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("--list-tasks", r.stdout)

    def test_unpacked_program_seeds_and_lists_a_program_folder(self):
        folder = os.path.join(self.tmp, "program folder")
        # A run of a task that does not exist seeds the folder and exits with 2.
        r = run([self.program, "--run-task", "No such task", "--program-folder", folder], env=self.env)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(folder, "Vorbex.html")))
        r = run([self.program, "--list-tasks", "--program-folder", folder], env=self.env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.splitlines()[0].split("\t")[0], "Name")

    def test_desktop_entry_and_metainfo_pass_their_validators(self):
        desktop = self.file("usr/share/applications/hoardkeep.desktop")
        r = run(["desktop-file-validate", desktop])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        with open(desktop) as f:
            text = f.read()
        self.assertIn("\nName=Vorbex\n", text)
        self.assertIn("\nIcon=hoardkeep\n", text)
        self.assertRegex(text, r"\nCategories=.*Archiving;")
        self.assertNotRegex(text, r"\nExec=.*%")
        metainfo = glob.glob(os.path.join(self.root, "usr/share/metainfo/*.metainfo.xml"))
        self.assertEqual(len(metainfo), 1)
        r = run(["appstreamcli", "validate", "--no-net", metainfo[0]])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(metainfo[0]) as f:
            self.assertIn('<release version="%s"' % VERSION, f.read())

    def test_manual_page_is_clean_and_agrees_with_help(self):
        page = self.file("usr/share/man/man1/hoardkeep.1.gz")
        r = run(["sh", "-c", 'gzip -dc "$1" | groff -man -Tutf8 -ww -z', "sh", page])
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        r = run(["sh", "-c", 'gzip -dc "$1" | MANWIDTH=100 man -l -', "sh", page], env=dict(self.env, LC_ALL="C.UTF-8"))
        self.assertEqual(r.returncode, 0, r.stderr)
        manual = r.stdout.replace("\u2010", "-").replace("\u2212", "-")
        usage = run([self.program, "--help"], env=self.env).stdout
        options = lambda text: set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", text))
        self.assertEqual(options(manual), options(usage))
        for needed in ("EXIT STATUS", "FILES", "ENVIRONMENT", "HOARDKEEP_HOME", "HOARDKEEP_SHORT_DATE",
                       "HOARDKEEP_LONG_TIME", "XDG_DATA_HOME", "XDG_CACHE_HOME", ".local/share/hoardkeep",
                       ".cache/hoardkeep/VX_92FF/", "HOARDKEEP_EXTRA_DRIVES", "HOARDKEEP_CA_FILE",
                       "HOARDKEEP_SSH_KNOWN_HOSTS", "email_script_url", "ftp.ini", "english.ini.new",
                       "sftp://", ".hkpart", "0600"):
            self.assertIn(needed, manual)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_error(self):
        r = run(["lintian", "--no-tag-display-limit", self.deb])
        errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        # The documents it asked for, and the hardening of the release build it is made from.
        for rel in ("usr/share/doc/hoardkeep/copyright", "usr/share/doc/hoardkeep/changelog.gz"):
            self.file(rel)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
