/*
 * Exercises IniFile against real files in a temporary folder: Load reads the file into memory, the
 * Read calls answer from that memory, and a Write or EraseSection call saves the file straight
 * away unless it falls inside a BeginUpdate/EndUpdate batch. Inputs cover a UTF-8 mark with CRLF
 * lines, UTF-16, 8-bit code pages named or guessed, odd lines and garbage. The expected bytes fix
 * how a save rewrites the file: LF line ends, no blanks around "=", one blank line before each
 * later section, with comments and file order kept. The failure cases show that a save that cannot
 * happen returns false and leaves the disk as it was, while memory keeps the new value.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <climits>
#include <string>
#include <vector>

#include "common/test_util.h"

namespace {

using platform::IniFile;

// Converts to std::string so gtest prints readable values when a comparison fails.
std::vector<std::string> Std(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

std::string Read(const IniFile& ini, const char* section, const char* key, const char* def = "<none>") {
  return ini.ReadString(QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(def)).toStdString();
}

// Returns the permission bits including the set-id and sticky bits, or ~0u when stat fails, so a
// missing file never matches an expected mode.
unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return ~0u;
  return st.st_mode & 07777;
}

// Hidden and system entries count, so a leftover hidden temporary file shows up in the list.
QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(IniFileTest, ReadsNotepadFile) {
  hktest::TempDir dir;
  const QString path = dir.File("settings.ini");
  // UTF-8 mark, CRLF line ends, blanks and tabs around "=", and a trailing blank after "Value one"
  // that reading drops.
  ASSERT_TRUE(hktest::WriteAll(path,
                               "\xEF\xBB\xBF[Main]\r\n"
                               "Name = Value one \r\n"
                               "Count\t=\t42\r\n"
                               "\r\n"
                               "[Other]\r\n"
                               "Key=x\r\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(Std(ini.ReadSections()), (std::vector<std::string>{"Main", "Other"}));
  EXPECT_EQ(Std(ini.ReadSection("Main")), (std::vector<std::string>{"Name", "Count"}));
  EXPECT_EQ(Read(ini, "Main", "Name"), "Value one");
  EXPECT_EQ(ini.ReadInteger("Main", "Count", -1), 42);
  EXPECT_EQ(Read(ini, "Other", "Key"), "x");

  // Rewritten as UTF-8 without BOM, LF line ends, no blanks around "=".
  ASSERT_TRUE(ini.WriteString("Other", "Key", "y"));
  const QByteArray out = hktest::ReadAll(path);
  EXPECT_FALSE(out.startsWith("\xEF\xBB\xBF"));
  EXPECT_FALSE(out.contains('\r'));
  // The entry that was not written is also rewritten in the new form, with its trailing blank
  // gone.
  EXPECT_TRUE(out.contains("Name=Value one\n"));
  EXPECT_TRUE(out.contains("Key=y\n"));
}

// A file from a Windows system is read in its 8-bit code page, named or guessed, and written
// back in it, so that its other readers still can; only text that page cannot hold makes it UTF-8.
TEST(IniFileTest, ReadsLegacyCodePagesAndWritesThemBack) {
  // before is the file as written, read is the expected value of key, added is written under key
  // x, and after is the whole file expected once that write is saved.
  struct Case {
    const char* name;
    const char* codePage;  // named by the caller, or guessed
    QByteArray before;
    QString section, key, read;
    QString added;
    QByteArray after;
  };
  // The first row names the page, the next two leave it to be guessed, and in the last the added
  // text does not fit the guessed page, so after holds the whole file in UTF-8, old section name
  // and value included.
  const Case cases[] = {
      {"named windows-1251", "windows-1251",
       "[Messages]\r\nStart=\xCD\xE0\xF7\xE0\xEB\xEE \xF0\xE0\xE1\xEE\xF2\xFB\r\n", "Messages", "Start",
       "Начало работы", "Конец",
       "[Messages]\nStart=\xCD\xE0\xF7\xE0\xEB\xEE \xF0\xE0\xE1\xEE\xF2\xFB\nx=\xCA\xEE\xED\xE5\xF6\n"},
      {"guessed windows-1251: ftp.ini from a Russian system", nullptr,
       "[\xC4\xEE\xEC]\r\naddress_ftp=nas\r\nlogin_ftp=\xE8\xE2\xE0\xED\r\n", "Дом", "login_ftp", "иван", "Ёж",
       "[\xC4\xEE\xEC]\naddress_ftp=nas\nlogin_ftp=\xE8\xE2\xE0\xED\nx=\xA8\xE6\n"},
      {"guessed windows-1252: accents inside Latin words", nullptr, "[Main]\r\nuser=M\xFCller Fran\xE7ois\r\n", "Main",
       "user", "Müller François", "café", "[Main]\nuser=M\xFCller Fran\xE7ois\nx=caf\xE9\n"},
      {"a character the code page lacks", nullptr, "[\xC4\xEE\xEC]\r\nk=\xE4\xE0\r\n", "Дом", "k", "да", "日本",
       "[Дом]\nk=да\nx=日本\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hktest::TempDir dir;
    const QString path = dir.File("legacy.ini");
    ASSERT_TRUE(hktest::WriteAll(path, c.before));
    // A null code page means the page is guessed from the bytes.
    IniFile ini(path, c.codePage);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString(c.section, c.key, {}), c.read);
    ASSERT_TRUE(ini.WriteString(c.section, QStringLiteral("x"), c.added));
    EXPECT_EQ(hktest::ReadAll(path), c.after);
    // Opened without a code page, so the saved file must be guessed back to the same text.
    IniFile again(path);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.ReadString(c.section, QStringLiteral("x"), {}), c.added);
  }
}

TEST(IniFileTest, ReadsUtf16File) {
  hktest::TempDir dir;
  const QString path = dir.File("unicode.ini");
  const QString text = QString::fromUtf8("[Раздел]\r\nИмя=Значение\r\n");
  // FF FE is the UTF-16 little-endian mark; the string's 16-bit units follow as raw bytes.
  QByteArray bytes("\xFF\xFE");
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  ASSERT_TRUE(hktest::WriteAll(path, bytes));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // The file's names are capitalised; lowercase lookups still find them, so case folding covers
  // Cyrillic too.
  EXPECT_EQ(Read(ini, "раздел", "имя"), "Значение");
}

TEST(IniFileTest, NamesIgnoreCase) {
  hktest::TempDir dir;
  const QString path = dir.File("case.ini");
  ASSERT_TRUE(hktest::WriteAll(path, "[General]\nLogLevel=3\n[Раздел]\nКлюч=да\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadInteger("GENERAL", "loglevel", 0), 3);
  EXPECT_TRUE(ini.SectionExists("general"));
  EXPECT_TRUE(ini.ValueExists("gEnErAl", "LOGLEVEL"));
  EXPECT_FALSE(ini.ValueExists("General", "Missing"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  EXPECT_EQ(Read(ini, "РАЗДЕЛ", "ключ"), "да");

  // Writing under another spelling updates the existing key and keeps its spelling.
  ASSERT_TRUE(ini.WriteInteger("GENERAL", "LOGLEVEL", 5));
  ASSERT_TRUE(ini.WriteString("раздел", "КЛЮЧ", "нет"));
  // The save inserts one blank line before the second section, which the input did not have.
  EXPECT_EQ(hktest::ReadAll(path), QByteArray("[General]\nLogLevel=5\n\n[Раздел]\nКлюч=нет\n"));
}

TEST(IniFileTest, KeepsFileOrder) {
  hktest::TempDir dir;
  const QString path = dir.File("order.ini");
  ASSERT_TRUE(hktest::WriteAll(path,
                               "[Zeta]\nzz=1\naa=2\nKey With Spaces=3\nключ=4\n10=5\n2=6\n"
                               "[alpha]\nb=1\n[Mid]\n[10]\nx=1\n[2]\ny=1\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // Sections and keys come back in file order, not sorted: "10" before "2", "alpha" after "Zeta".
  const std::vector<std::string> sections{"Zeta", "alpha", "Mid", "10", "2"};
  const std::vector<std::string> keys{"zz", "aa", "Key With Spaces", "ключ", "10", "2"};
  EXPECT_EQ(Std(ini.ReadSections()), sections);
  EXPECT_EQ(Std(ini.ReadSection("zeta")), keys);
  // A section with no keys is still listed, and reading it gives an empty list like an absent one.
  EXPECT_TRUE(ini.ReadSection("Mid").isEmpty());
  EXPECT_TRUE(ini.ReadSection("absent").isEmpty());

  // New keys go after the existing ones of their section, new sections after all others.
  ASSERT_TRUE(ini.WriteString("Zeta", "0first", "7"));
  ASSERT_TRUE(ini.WriteString("Aaa", "a", "1"));
  ASSERT_TRUE(ini.WriteString("alpha", "a", "2"));
  std::vector<std::string> keysAfter = keys;
  keysAfter.push_back("0first");
  std::vector<std::string> sectionsAfter = sections;
  sectionsAfter.push_back("Aaa");

  // A fresh reader gets the same order, so the order was saved to disk and not only kept in
  // memory.
  IniFile reread(path);
  ASSERT_TRUE(reread.Load());
  for (const IniFile* f : {&ini, &reread}) {
    EXPECT_EQ(Std(f->ReadSections()), sectionsAfter);
    EXPECT_EQ(Std(f->ReadSection("Zeta")), keysAfter);
    EXPECT_EQ(Std(f->ReadSection("alpha")), (std::vector<std::string>{"b", "a"}));
  }
}

TEST(IniFileTest, UpdatesInPlaceKeepingTheRest) {
  hktest::TempDir dir;
  const QString path = dir.File("keep.ini");
  // A comment before the first section and one inside a section, both of which must survive a
  // save.
  ASSERT_TRUE(hktest::WriteAll(path,
                               "; Hoardkeep settings\n\n"
                               "[A]\n; how often\nx=1\ny=2\n"
                               "[B]\nz=3\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(ini.WriteInteger("A", "x", 5));
  const QByteArray first = hktest::ReadAll(path);
  EXPECT_TRUE(first.startsWith("; Hoardkeep settings\n"));
  EXPECT_TRUE(first.contains("; how often\nx=5\ny=2\n"));
  EXPECT_TRUE(first.contains("[B]\nz=3\n"));
  // The sections keep their order in the file.
  EXPECT_LT(first.indexOf("[A]"), first.indexOf("[B]"));

  // Saving again does not grow the file (no blank lines pile up around comments).
  IniFile again(path);
  ASSERT_TRUE(again.Load());
  ASSERT_TRUE(again.WriteInteger("A", "x", 5));
  EXPECT_EQ(hktest::ReadAll(path), first);
}

TEST(IniFileTest, ErasesSection) {
  hktest::TempDir dir;
  const QString path = dir.File("erase.ini");
  ASSERT_TRUE(hktest::WriteAll(path, "[A]\na=1\n[B]\nb=2\nc=3\n[C]\nc=4\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // Lowercase "b" erases section B with both of its keys, and the saved file gains a blank line
  // before C.
  ASSERT_TRUE(ini.EraseSection("b"));
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(Read(ini, "B", "b"), "<none>");
  EXPECT_EQ(hktest::ReadAll(path), QByteArray("[A]\na=1\n\n[C]\nc=4\n"));

  // Erasing what is not there succeeds and leaves the file alone.
  ASSERT_TRUE(ini.EraseSection("Nope"));
  EXPECT_EQ(hktest::ReadAll(path), QByteArray("[A]\na=1\n\n[C]\nc=4\n"));
}

TEST(IniFileTest, ParsesIntegersAndBooleans) {
  struct Case {
    const char* value;
    bool isInt;
    int expected;
  } cases[] = {
      {"42", true, 42},
      {"  -7  ", true, -7},
      {"+5", true, 5},
      {"0", true, 0},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"$1F", true, 31},
      {"0x10", true, 16},
      {"\"8\"", true, 8},
      {"12abc", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"- 5", false, 0},
      {"+", false, 0},
      {"1.5", false, 0},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"0x", false, 0},
  };
  hktest::TempDir dir;
  const QString path = dir.File("numbers.ini");
  // One key per case, k0, k1 and so on, all in section N.
  QByteArray file("[N]\n");
  for (size_t i = 0; i < std::size(cases); ++i)
    file += "k" + QByteArray::number(static_cast<int>(i)) + "=" + cases[i].value + "\n";
  ASSERT_TRUE(hktest::WriteAll(path, file));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const QString key = "k" + QString::number(i);
    const Case& c = cases[i];
    if (c.isInt) {
      EXPECT_EQ(ini.ReadInteger("N", key, -99), c.expected) << c.value;
      // A value that parses as an integer decides ReadBool whatever the default (true when
      // non-zero), so either default gives the same answer.
      EXPECT_EQ(ini.ReadBool("N", key, false), c.expected != 0) << c.value;
      EXPECT_EQ(ini.ReadBool("N", key, true), c.expected != 0) << c.value;
    } else {
      // A value that does not parse gives back the default in both ReadInteger and ReadBool.
      EXPECT_EQ(ini.ReadInteger("N", key, -99), -99) << c.value;
      EXPECT_FALSE(ini.ReadBool("N", key, false)) << c.value;
      EXPECT_TRUE(ini.ReadBool("N", key, true)) << c.value;
    }
  }
  // A missing key or section also gives the default.
  EXPECT_EQ(ini.ReadInteger("N", "missing", 17), 17);
  EXPECT_TRUE(ini.ReadBool("Missing", "k0", true));
}

TEST(IniFileTest, WritesValuesThatReadBack) {
  hktest::TempDir dir;
  const QString path = dir.File("values.ini");
  IniFile ini(path);
  // Loading a file that does not exist yet succeeds with empty contents.
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(ini.WriteBool("S", "on", true));
  ASSERT_TRUE(ini.WriteBool("S", "off", false));
  ASSERT_TRUE(ini.WriteInteger("S", "neg", -12));
  ASSERT_TRUE(ini.WriteString("S", "empty", ""));
  // A line break in a value must not open a new entry or section in the file.
  ASSERT_TRUE(ini.WriteString("S", "multi", "a\nb\r\n[Evil]\rc"));
  // Booleans are saved as 1 and 0, and each line break becomes one blank: "a\nb\r\n[Evil]\rc"
  // turns LF, CRLF and CR each into a single space, giving "a b [Evil] c".
  EXPECT_EQ(hktest::ReadAll(path), QByteArray("[S]\non=1\noff=0\nneg=-12\nempty=\nmulti=a b [Evil] c\n"));

  IniFile reread(path);
  ASSERT_TRUE(reread.Load());
  EXPECT_TRUE(reread.ReadBool("S", "on", false));
  EXPECT_FALSE(reread.ReadBool("S", "off", true));
  EXPECT_EQ(reread.ReadInteger("S", "neg", 0), -12);
  EXPECT_TRUE(reread.ValueExists("S", "empty"));
  EXPECT_EQ(Read(reread, "S", "empty"), "");
  // The "[Evil]" inside the value did not open a section.
  EXPECT_EQ(Std(reread.ReadSections()), std::vector<std::string>{"S"});

  // Names that could not be read back as written are refused.
  for (const char* key : {"", "a=b", "; comment", "[x]", "two\nlines"})
    EXPECT_FALSE(ini.WriteString("S", QString::fromUtf8(key), "v")) << key;
  // Sections are refused when empty, when they contain "]", or when they span lines.
  for (const char* section : {"", "a]b", "two\nlines"})
    EXPECT_FALSE(ini.WriteString(QString::fromUtf8(section), "k", "v")) << section;
}

TEST(IniFileTest, QuotedValuesLoseTheirQuotes) {
  hktest::TempDir dir;
  const QString path = dir.File("quotes.ini");
  // Quoting rules under test: a matching pair around the whole value is removed and the blanks
  // inside kept (a), single quotes too (b); a lone opening quote (c), a single quote character (d)
  // and quotes that do not enclose the whole value (e) stay as written.
  ASSERT_TRUE(hktest::WriteAll(path, "[Q]\na=\"  padded  \"\nb='x'\nc=\"open\nd=\"\ne=say \"hi\"\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(Read(ini, "Q", "a"), "  padded  ");
  EXPECT_EQ(Read(ini, "Q", "b"), "x");
  EXPECT_EQ(Read(ini, "Q", "c"), "\"open");
  EXPECT_EQ(Read(ini, "Q", "d"), "\"");
  EXPECT_EQ(Read(ini, "Q", "e"), "say \"hi\"");
}

TEST(IniFileTest, OddLinesKeepNamesIntact) {
  hktest::TempDir dir;
  const QString path = dir.File("odd.ini");
  // A "[" line without "]" is no section; a byte-order mark inside the file is part of a name.
  ASSERT_TRUE(hktest::WriteAll(path,
                               "[A]\nx=1\n  [broken\ny=2\n\xEF\xBB\xBF"
                               "bom=3\nnoequals\n[B]\nz=4\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  // "[broken" opens no section and "noequals" is no key, so A ends up with three keys.
  EXPECT_EQ(Std(ini.ReadSections()), (std::vector<std::string>{"A", "B"}));
  const QStringList keys = ini.ReadSection("A");
  EXPECT_EQ(Std(keys), (std::vector<std::string>{"x", "y",
                                                 "\xEF\xBB\xBF"
                                                 "bom"}));
  for (const QString& k : keys) EXPECT_TRUE(ini.ValueExists("A", k)) << k.toStdString();
  // The key is taken from ReadSection, so the mark bytes in its name match exactly.
  EXPECT_EQ(ini.ReadInteger("A", keys.value(2), 0), 3);
  EXPECT_EQ(ini.ReadInteger("B", "z", 0), 4);
}

// A missing file loads as empty, but a folder or an unreadable file makes Load fail.
TEST(IniFileTest, LoadsMissingButNotUnreadableFiles) {
  hktest::TempDir dir;
  IniFile missing(dir.File("none.ini"));
  EXPECT_TRUE(missing.Load());
  EXPECT_TRUE(missing.ReadSections().isEmpty());
  EXPECT_EQ(Read(missing, "A", "b", "dflt"), "dflt");

  ASSERT_TRUE(QDir(dir.Path()).mkdir("folder.ini"));
  IniFile folder(dir.File("folder.ini"));
  EXPECT_FALSE(folder.Load());

  const QString locked = dir.File("locked.ini");
  ASSERT_TRUE(hktest::WriteAll(locked, "[A]\nb=1\n"));
  // Mode 0 removes all access, so the outcome depends on whether the test runs as root.
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
  IniFile noAccess(locked);
  if (::geteuid() == 0) {
    EXPECT_TRUE(noAccess.Load());  // root reads it anyway
  } else {
    EXPECT_FALSE(noAccess.Load());
  }
}

TEST(IniFileTest, ReloadDropsOldContents) {
  hktest::TempDir dir;
  const QString path = dir.File("reload.ini");
  ASSERT_TRUE(hktest::WriteAll(path, "[Old]\na=1\n"));
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(hktest::WriteAll(path, "[New]\na=2\n"));
  // A second Load replaces the contents rather than merging with the first.
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(Std(ini.ReadSections()), std::vector<std::string>{"New"});
}

TEST(IniFileTest, FileModes) {
  hktest::TempDir dir;
  const QString secret = dir.File("secret.ini");
  IniFile created(secret);
  // The create mode applies to a new file; an existing file keeps its own mode, as 0640 below
  // shows.
  created.SetCreateMode(0600);
  ASSERT_TRUE(created.WriteString("Mail", "Password", "p"));
  EXPECT_EQ(Mode(secret), 0600u);

  const QString shared = dir.File("shared.ini");
  ASSERT_TRUE(hktest::WriteAll(shared, "[A]\nb=1\n"));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0640), 0);
  IniFile existing(shared);
  existing.SetCreateMode(0600);
  ASSERT_TRUE(existing.Load());
  ASSERT_TRUE(existing.WriteString("A", "b", "2"));
  EXPECT_EQ(Mode(shared), 0640u);

  // No temporary files are left behind.
  EXPECT_EQ(Entries(dir.Path()), (QStringList{"secret.ini", "shared.ini"}));
}

TEST(IniFileTest, WritesThroughSymlink) {
  hktest::TempDir dir;
  const QString real = dir.File("real.ini");
  const QString link = dir.File("link.ini");
  ASSERT_TRUE(hktest::WriteAll(real, "[A]\nb=1\n"));
  ASSERT_TRUE(QFile::link(real, link));
  IniFile ini(link);
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(ini.WriteString("A", "b", "2"));
  // The link stays a link and its target gets the new content, so the save writes through the link
  // instead of replacing it.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(hktest::ReadAll(real), QByteArray("[A]\nb=2\n"));
}

TEST(IniFileTest, FailsCleanlyWhenFolderIsMissing) {
  hktest::TempDir dir;
  IniFile nowhere(dir.File("missing-folder/x.ini"));
  ASSERT_TRUE(nowhere.Load());
  // The save fails, but memory keeps the value and no folder is created for it.
  EXPECT_FALSE(nowhere.WriteString("A", "b", "1"));
  EXPECT_EQ(Read(nowhere, "A", "b"), "1");  // memory keeps the value
  EXPECT_FALSE(nowhere.EraseSection("A"));
  EXPECT_FALSE(QFileInfo::exists(dir.File("missing-folder")));
}

TEST(IniFileTest, FailsCleanlyInReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  hktest::TempDir dir;
  const QString ro = dir.File("ro");
  ASSERT_TRUE(QDir(dir.Path()).mkdir("ro"));
  const QString path = ro + "/x.ini";
  ASSERT_TRUE(hktest::WriteAll(path, "[A]\nb=1\n"));
  // Read and search only, so nothing can be created in the folder; the file itself stays writable.
  ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
  IniFile ini(path);
  ASSERT_TRUE(ini.Load());
  EXPECT_FALSE(ini.WriteString("A", "b", "2"));
  EXPECT_EQ(hktest::ReadAll(path), QByteArray("[A]\nb=1\n"));
  // The failed save leaves neither a changed file nor a temporary one beside it.
  EXPECT_EQ(Entries(ro), QStringList{"x.ini"});
  ::chmod(QFile::encodeName(ro).constData(), 0755);
}

TEST(IniFileTest, BatchesWritesIntoOneUpdate) {
  hktest::TempDir dir;
  const QString path = dir.File("batch.ini");
  IniFile ini(path);
  // Batches nest: only the outermost EndUpdate saves, so the file is still absent after the inner
  // one.
  ini.BeginUpdate();
  ASSERT_TRUE(ini.WriteString("A", "x", "1"));
  ini.BeginUpdate();
  ASSERT_TRUE(ini.WriteString("A", "y", "2"));
  ASSERT_TRUE(ini.EndUpdate());
  EXPECT_FALSE(QFileInfo::exists(path));  // still inside the outer batch
  ASSERT_TRUE(ini.WriteString("B", "z", "3"));
  ASSERT_TRUE(ini.EndUpdate());
  EXPECT_EQ(hktest::ReadAll(path), QByteArray("[A]\nx=1\ny=2\n\n[B]\nz=3\n"));

  IniFile failing(dir.File("missing-folder/x.ini"));
  failing.BeginUpdate();
  ASSERT_TRUE(failing.WriteString("A", "x", "1"));
  // Writes inside a batch return true without saving; a save that cannot happen shows up only in
  // EndUpdate's result.
  EXPECT_FALSE(failing.EndUpdate());
}

TEST(IniFileTest, SurvivesGarbage) {
  hktest::TempDir dir;
  const QString path = dir.File("garbage.ini");
  QByteArray junk;
  quint32 state = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A linear congruential step that gives the same 20000 pseudo-random bytes on every run.
    state = state * 1103515245u + 12345u;
    // Takes the top 8 bits of the state as the byte.
    junk.append(static_cast<char>(state >> 24));
  }
  // Minus one drops the terminating NUL but keeps the one in the middle.
  static const char kWithNul[] = "[A]\nx=1\0[B]\ny=2\n";
  const QByteArray samples[] = {
      junk,
      QByteArray(kWithNul, sizeof kWithNul - 1),
      "[unterminated\n=novalue\n[]\n=\n[ ]\nk=v\n",
      "\xEF\xBB\xBF",
      "\xFF\xFE[",
      "[A]\nk=<<<END\nline\n",
  };
  for (const QByteArray& data : samples) {
    ASSERT_TRUE(hktest::WriteAll(path, data));
    IniFile ini(path);
    // The result of Load is ignored here: each sample must only be read without crashing and leave
    // a file that a later write can save.
    ini.Load();
    for (const QString& s : ini.ReadSections())
      for (const QString& k : ini.ReadSection(s)) ini.ReadInteger(s, k, 0);
    // The write must succeed on top of whatever was loaded, and a fresh reader must find the new
    // value.
    EXPECT_TRUE(ini.WriteString("After", "k", "v"));
    IniFile reread(path);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(Read(reread, "After", "k"), "v");
  }
}

}  // namespace
