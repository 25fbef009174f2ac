/*
 * Tests DbfTable, the reader and writer for fixed-width .dbf record tables, from two sides. The
 * first side uses tables it creates itself through Create, Open, the Append and Write calls and
 * Close. The second uses tables that Build assembles byte by byte from RawTable and Row, to stand
 * for files written by other programs. Build lays out a 32-byte header, one 32-byte descriptor per
 * column, a 0x0D terminator, the padded records and an optional 0x1A marker, so a test can patch
 * single header bytes to make a damaged file. Each test works in its own hktest::TempDir and
 * reopens the file to check what Close left on disk.
 */
#include "platform/dbf_table.h"

#include <gtest/gtest.h>

#include <QFile>
#include <optional>

#include "common/test_util.h"
#include "platform/codepage.h"

namespace {

using platform::DbfTable;
using platform::FieldDef;
using platform::FieldKind;

// --- hand-built tables, as other programs write them -------------------------------------------

struct RawField {
  const char* name;
  // Stored as is at offset 11 of the column descriptor; these tests use 'N', 'C' and 'L'.
  char type;
  // Written as a single byte at descriptor offset 16. Row pads or cuts each value to exactly this
  // many bytes.
  int width;
};

struct RawTable {
  std::vector<RawField> fields;
  std::vector<QByteArray> records;  // deletion flag + every field, already padded
  // Written at header offset 29. When no .cpg file decides the code page, DbfTable derives it from
  // this byte; for example, 0xC9 reads as windows-1251.
  unsigned char ldid = 0x00;
  // When false, the file ends right after the last record, and Open must accept that as well.
  bool endMarker = true;
};

// Pads each value to its column, left-aligned, after the deletion flag.
QByteArray Row(const std::vector<RawField>& fields, char flag, const std::vector<QByteArray>& values) {
  // The record starts with its deletion flag, which is ' ' for a live record and '*' for a deleted
  // one in these tests. Columns with no matching entry in values come out blank.
  QByteArray r(1, flag);
  for (size_t i = 0; i < fields.size(); ++i) {
    QByteArray v = i < values.size() ? values[i] : QByteArray();
    // Cutting and padding keep every record at exactly 1 plus the sum of the widths; in a width-4
    // column, "abcdef" becomes "abcd" and "ab" becomes "ab  ".
    v = v.left(fields[i].width);
    r += v + QByteArray(fields[i].width - v.size(), ' ');
  }
  return r;
}

// Stores the value little-endian, low byte first; for example, a header length of 97 becomes the
// bytes 0x61 0x00.
void PutU16(QByteArray& b, int at, int v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}

// Little-endian over four bytes; a record count of 2 becomes 02 00 00 00.
void PutU32(QByteArray& b, int at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray Build(const RawTable& t) {
  // The deletion flag byte plus every column: ID 4 and NAME 10 give 1 + 4 + 10 = 15.
  int recordLength = 1;
  for (const RawField& f : t.fields) recordLength += f.width;
  // The fixed header, one descriptor per column and the terminator byte; two columns give 32 + 64
  // + 1 = 97.
  const int headerLength = 32 + 32 * int(t.fields.size()) + 1;
  QByteArray b(32, '\0');
  b[0] = 0x03;
  b[1] = char(124);
  b[2] = 5;
  b[3] = 17;
  // The record count comes from the records actually supplied, so a test that wants a wrong count
  // patches these bytes afterwards.
  PutU32(b, 4, quint32(t.records.size()));
  PutU16(b, 8, headerLength);
  PutU16(b, 10, recordLength);
  b[29] = char(t.ldid);
  for (const RawField& f : t.fields) {
    QByteArray d(32, '\0');
    const QByteArray name(f.name);
    // The name is copied from offset 0 with no terminator of its own; the remaining bytes of the
    // descriptor stay zero.
    d.replace(0, name.size(), name);
    d[11] = f.type;
    d[16] = char(f.width);
    b += d;
  }
  // This byte closes the column list, and headerLength above counts it.
  b += char(0x0D);
  for (const QByteArray& r : t.records) b += r;
  if (t.endMarker) b += char(0x1A);
  return b;
}

// The column set several tests share. NAME_ZAD is 60 bytes wide, which the length tests depend on.
std::vector<FieldDef> TaskFields() {
  return {{QStringLiteral("ID"), FieldKind::Integer, 6},
          {QStringLiteral("NAME_ZAD"), FieldKind::Text, 60},
          {QStringLiteral("DATE_BEG"), FieldKind::Date, 8},
          {QStringLiteral("DT_RUN"), FieldKind::Text, 19}};
}

// Cycles through 33 letters that each take two bytes in UTF-8, so Cyrillic(30) is 60 bytes and
// Cyrillic(31) is 62.
QString Cyrillic(int chars) {
  const QString alphabet = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
  QString s;
  for (int i = 0; i < chars; ++i) s += alphabet.at(i % alphabet.size());
  return s;
}

// --- tables we create ----------------------------------------------------------------------------

TEST(DbfTableTest, CreatedTableRoundTripsValuesAndNulls) {
  hktest::TempDir dir;
  const QString path = dir.File("BDZ.dbf");
  QString error;
  ASSERT_TRUE(DbfTable::Create(path, TaskFields(), &error)) << error.toStdString();
  // Create writes a .cpg next to the table naming UTF-8, and Open later reports that as the
  // table's code page.
  EXPECT_EQ(hktest::ReadAll(dir.File("BDZ.cpg")), QByteArray("UTF-8"));
  EXPECT_FALSE(DbfTable::Create(path, TaskFields(), &error)) << "must not replace an existing table";

  {
    DbfTable t;
    ASSERT_TRUE(t.Open(path, true, &error)) << error.toStdString();
    EXPECT_EQ(t.RecordCount(), 0);
    // AppendRecord returns the index of the new record, here 0, 1 and 2 in turn; a read-only table
    // gets -1, as a later test shows.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(t.AppendRecord(&error), i) << error.toStdString();
    ASSERT_TRUE(t.WriteInt(0, 0, 42, &error));
    ASSERT_TRUE(t.WriteText(0, 1, QStringLiteral("  Daily copy of 'docs'"), &error));
    ASSERT_TRUE(t.WriteDate(0, 2, QDate(2024, 2, 29), &error));
    ASSERT_TRUE(t.WriteText(0, 3, QStringLiteral("29.02.2024 23:59:00"), &error));
    // Record 1 keeps only its ID; record 2 gets values that are then cleared again.
    ASSERT_TRUE(t.WriteInt(1, 0, -99999, &error));
    ASSERT_TRUE(t.WriteInt(2, 0, 7, &error));
    // Thirty letters make 60 UTF-8 bytes, exactly the width of NAME_ZAD, so this write must
    // succeed.
    ASSERT_TRUE(t.WriteText(2, 1, Cyrillic(30), &error));
    ASSERT_TRUE(t.WriteDate(2, 2, QDate(1990, 1, 1), &error));
    // WriteNull, and WriteDate with an invalid QDate, each blank a column that already held a
    // value; the reads below see both as null.
    ASSERT_TRUE(t.WriteNull(2, 0, &error));
    ASSERT_TRUE(t.WriteDate(2, 2, QDate(), &error));
    // Only the deletion flag changes; record 1 keeps its ID, which is read back below.
    ASSERT_TRUE(t.MarkDeleted(1, &error));
    ASSERT_TRUE(t.Close(&error)) << error.toStdString();
  }

  DbfTable t;
  ASSERT_TRUE(t.Open(path, false, &error)) << error.toStdString();
  EXPECT_STREQ(t.CodePage(), "UTF-8");
  ASSERT_EQ(t.RecordCount(), 3);
  ASSERT_EQ(t.FieldCount(), 4);
  // FieldIndex ignores case and returns -1 for an unknown name.
  EXPECT_EQ(t.FieldIndex(QStringLiteral("name_zad")), 1);
  EXPECT_EQ(t.FieldIndex(QStringLiteral("NOPE")), -1);
  const FieldDef id = t.Field(0), name = t.Field(1), date = t.Field(2);
  EXPECT_EQ(id.kind, FieldKind::Integer);
  EXPECT_EQ(id.width, 6);
  EXPECT_EQ(name.kind, FieldKind::Text);
  EXPECT_EQ(name.width, 60);
  EXPECT_EQ(date.kind, FieldKind::Date);
  EXPECT_EQ(date.width, 8);

  EXPECT_FALSE(t.IsDeleted(0));
  EXPECT_TRUE(t.IsDeleted(1));
  EXPECT_FALSE(t.IsDeleted(2));

  EXPECT_EQ(t.ReadInt(0, 0), 42);
  // ReadText works on any column kind and returns the stored text, so an integer reads as its
  // digits and a date as its eight-digit stored form.
  EXPECT_EQ(t.ReadText(0, 0), QStringLiteral("42"));
  EXPECT_EQ(t.ReadText(0, 1), QStringLiteral("  Daily copy of 'docs'")) << "leading blanks are data";
  EXPECT_EQ(t.ReadDate(0, 2), QDate(2024, 2, 29));
  EXPECT_EQ(t.ReadText(0, 2), QStringLiteral("20240229"));
  EXPECT_EQ(t.ReadText(0, 3), QStringLiteral("29.02.2024 23:59:00"));
  EXPECT_FALSE(t.ReadDate(0, 3).isValid()) << "text columns are not parsed as dates";
  for (int f = 0; f < 4; ++f) EXPECT_FALSE(t.IsNull(0, f)) << f;

  EXPECT_EQ(t.ReadInt(1, 0), -99999);
  // A column that was never written reads as null, and ReadText returns an empty QString for it.
  EXPECT_TRUE(t.IsNull(1, 1));
  EXPECT_EQ(t.ReadText(1, 1), QString());
  EXPECT_TRUE(t.IsNull(1, 2));
  EXPECT_FALSE(t.ReadDate(1, 2).isValid());

  EXPECT_TRUE(t.IsNull(2, 0));
  // A null integer column reads as std::nullopt, not as 0.
  EXPECT_EQ(t.ReadInt(2, 0), std::nullopt);
  EXPECT_EQ(t.ReadText(2, 1), Cyrillic(30));
  EXPECT_TRUE(t.IsNull(2, 2));
  EXPECT_FALSE(t.ReadDate(2, 2).isValid());

  // Out of range is harmless.
  EXPECT_TRUE(t.IsNull(3, 0));
  // Field 4 is one past the last column, just as record 3 above is one past the last record.
  EXPECT_EQ(t.ReadText(0, 4), QString());
  EXPECT_FALSE(t.IsDeleted(-1));
}

TEST(DbfTableTest, CreateRefusesBadColumns) {
  hktest::TempDir dir;
  const struct {
    const char* what;
    std::vector<FieldDef> fields;
  } cases[] = {
      {"no columns", {}},
      {"name too long", {{QStringLiteral("ELEVENCHARS"), FieldKind::Text, 10}}},
      {"name with blank", {{QStringLiteral("A B"), FieldKind::Text, 10}}},
      {"twice", {{QStringLiteral("A"), FieldKind::Text, 10}, {QStringLiteral("a"), FieldKind::Integer, 5}}},
      {"text too wide", {{QStringLiteral("A"), FieldKind::Text, 255}}},
      {"zero width", {{QStringLiteral("A"), FieldKind::Integer, 0}}},
  };
  // A refusal must leave an error message and neither a .dbf nor a .cpg behind. Every case reuses
  // the same file name, so a leftover from one case would also make the next one fail, because
  // Create refuses an existing table. "A" and "a" count as the same name.
  for (const auto& c : cases) {
    QString error;
    EXPECT_FALSE(DbfTable::Create(dir.File("T.dbf"), c.fields, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
    EXPECT_FALSE(QFile::exists(dir.File("T.dbf"))) << c.what;
    EXPECT_FALSE(QFile::exists(dir.File("T.cpg"))) << c.what;
  }
}

TEST(DbfTableTest, TooLongValueIsRefusedAndFileStaysUnchanged) {
  hktest::TempDir dir;
  const QString path = dir.File("BDZ.dbf");
  QString error;
  ASSERT_TRUE(DbfTable::Create(path, TaskFields(), &error));
  {
    DbfTable t;
    ASSERT_TRUE(t.Open(path, true, &error));
    ASSERT_EQ(t.AppendRecord(&error), 0);
    ASSERT_TRUE(t.WriteText(0, 1, QStringLiteral("original"), &error));
    ASSERT_TRUE(t.WriteInt(0, 0, 5, &error));
    t.Close();
  }
  // The snapshot is taken after the first Close; every refused write below must leave these bytes
  // identical, which is checked after the second Close.
  const QByteArray before = hktest::ReadAll(path);

  DbfTable t;
  ASSERT_TRUE(t.Open(path, true, &error));
  const struct {
    const char* what;
    int field;
    QString text;
    std::optional<int> number;
    const char* message;
  } cases[] = {
      {"ASCII, 70 bytes", 1, QString(70, QLatin1Char('x')), {}, "value of NAME_ZAD is 70 bytes, the column holds 60"},
      {"31 Cyrillic letters", 1, Cyrillic(31), {}, "62 bytes"},
      {"a 29-letter name and one more", 1, Cyrillic(29) + QStringLiteral("ab!"), {}, "61 bytes"},
      {"lone surrogate", 1, QString(QChar(0xD800)), {}, "NAME_ZAD"},
      {"number too wide", 0, {}, 1234567, "ID"},
      {"negative number too wide", 0, {}, -123456, "ID"},
      {"number into a date column", 2, {}, 5, "DATE_BEG"},
  };
  for (const auto& c : cases) {
    error.clear();
    // Number cases go through WriteInt and the others through WriteText. In the messages, 31
    // letters are 62 bytes and 29 letters plus three ASCII characters are 58 + 3 = 61. Both
    // 1234567 and -123456 need seven characters for the six-wide ID column. A lone surrogate has
    // no UTF-8 form, so it is refused and the error names the column.
    const bool ok = c.number ? t.WriteInt(0, c.field, *c.number, &error) : t.WriteText(0, c.field, c.text, &error);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.what << ": " << error.toStdString();
  }
  // After all the refusals, the values written earlier are still what the open table reports.
  EXPECT_EQ(t.ReadText(0, 1), QStringLiteral("original"));
  EXPECT_EQ(t.ReadInt(0, 0), 5);
  ASSERT_TRUE(t.Close(&error));
  EXPECT_EQ(hktest::ReadAll(path), before);
}

TEST(DbfTableTest, ValuesThatExactlyFitAreKept) {
  hktest::TempDir dir;
  const QString path = dir.File("T.dbf");
  QString error;
  ASSERT_TRUE(DbfTable::Create(
      path, {{QStringLiteral("N"), FieldKind::Integer, 3}, {QStringLiteral("S"), FieldKind::Text, 4}}, &error));
  DbfTable t;
  ASSERT_TRUE(t.Open(path, true, &error));
  ASSERT_EQ(t.AppendRecord(&error), 0);
  ASSERT_EQ(t.AppendRecord(&error), 1);
  EXPECT_TRUE(t.WriteInt(0, 0, 999, &error));
  // The width counts the minus sign: 999 and -99 fill three characters, while -100 needs four and
  // is refused.
  EXPECT_TRUE(t.WriteInt(1, 0, -99, &error));
  EXPECT_FALSE(t.WriteInt(1, 0, -100, &error));
  EXPECT_TRUE(t.WriteText(0, 1, QStringLiteral("ёж"), &error));  // 4 bytes
  // "ёжи" is six UTF-8 bytes against a width of 4.
  EXPECT_FALSE(t.WriteText(1, 1, QStringLiteral("ёжи"), &error));
  EXPECT_FALSE(t.WriteText(2, 1, QStringLiteral("x"), &error)) << "no such record";
  ASSERT_TRUE(t.Close(&error));

  // The same object can be reopened, this time read-only, after Close.
  ASSERT_TRUE(t.Open(path, false, &error));
  EXPECT_EQ(t.ReadInt(0, 0), 999);
  EXPECT_EQ(t.ReadInt(1, 0), -99);
  EXPECT_EQ(t.ReadText(0, 1), QStringLiteral("ёж"));
  // The refused write left record 1's text column null.
  EXPECT_TRUE(t.IsNull(1, 1));
  EXPECT_EQ(t.AppendRecord(&error), -1) << "read-only";
  EXPECT_FALSE(t.WriteInt(0, 0, 1, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(DbfTableTest, FindsTableFileWhateverTheCase) {
  hktest::TempDir dir;
  QString error;
  // An empty directory gives an empty string, not an error.
  EXPECT_EQ(DbfTable::FindTableFile(dir.Path(), QStringLiteral("BDZ")), QString());

  ASSERT_TRUE(DbfTable::Create(dir.File("BDZ.dbf"), TaskFields(), &error));
  ASSERT_TRUE(QFile::rename(dir.File("BDZ.dbf"), dir.File("BDZ.DBF")));
  ASSERT_TRUE(QFile::rename(dir.File("BDZ.cpg"), dir.File("BDZ.CPG")));
  EXPECT_EQ(DbfTable::FindTableFile(dir.Path(), QStringLiteral("BDZ")), dir.File("BDZ.DBF"));
  EXPECT_EQ(DbfTable::FindTableFile(dir.Path(), QStringLiteral("bdz")), dir.File("BDZ.DBF"));
  // The base name matches without regard to case, but only as a whole name, so BD finds nothing.
  EXPECT_EQ(DbfTable::FindTableFile(dir.Path(), QStringLiteral("BD")), QString());

  DbfTable t;
  ASSERT_TRUE(t.Open(dir.File("BDZ.DBF"), false, &error)) << error.toStdString();
  EXPECT_STREQ(t.CodePage(), "UTF-8") << "BDZ.CPG counts as well";
  t.Close();

  ASSERT_TRUE(hktest::WriteAll(dir.File("bdz.dbf"), hktest::ReadAll(dir.File("BDZ.DBF"))));
  // With both BDZ.DBF and bdz.dbf present, the search for BDZ returns BDZ.DBF. Once BDZ.dbf also
  // exists, it wins, so a file spelled exactly as the base name with a lower-case .dbf comes
  // first.
  EXPECT_EQ(DbfTable::FindTableFile(dir.Path(), QStringLiteral("BDZ")), dir.File("BDZ.DBF"));
  ASSERT_TRUE(hktest::WriteAll(dir.File("BDZ.dbf"), hktest::ReadAll(dir.File("BDZ.DBF"))));
  EXPECT_EQ(DbfTable::FindTableFile(dir.Path(), QStringLiteral("BDZ")), dir.File("BDZ.dbf"));
  EXPECT_FALSE(DbfTable::Create(dir.File("bDz.dbf"), TaskFields(), &error)) << "another spelling of an existing table";
}

// --- tables from other programs ------------------------------------------------------------------

TEST(DbfTableTest, ReadsWindowsTableWithExtraColumnsAndDeletedRows) {
  hktest::TempDir dir;
  QByteArray word;
  // 22 characters, one byte each in windows-1251, fitting the 30-byte NAME_ZAD column with room to
  // spare.
  ASSERT_TRUE(platform::EncodeCodePage(QStringLiteral("Ежедневное копирование"), "windows-1251", &word));
  ASSERT_EQ(word.size(), 22);
  RawTable raw;
  raw.ldid = 0xC9;
  raw.endMarker = false;
  // The column order differs from TaskFields and includes N and L kinds, so indexes must come from
  // FieldIndex.
  raw.fields = {{"EXTRA", 'N', 5}, {"DT_RUN", 'C', 19}, {"NAME_ZAD", 'C', 30}, {"FLAG", 'L', 1}};
  raw.records = {
      Row(raw.fields, ' ', {"   12", "05.03.2024 10:00:00", word, "T"}),
      Row(raw.fields, '*', {"    1", "", "removed", "F"}),
      Row(raw.fields, ' ', {"", "", "", "?"}),
  };
  ASSERT_TRUE(hktest::WriteAll(dir.File("BDZ.DBF"), Build(raw)));

  DbfTable t;
  QString error;
  // Open takes the path that FindTableFile found for the base name BDZ.
  ASSERT_TRUE(t.Open(DbfTable::FindTableFile(dir.Path(), QStringLiteral("BDZ")), false, &error)) << error.toStdString();
  EXPECT_STREQ(t.CodePage(), "windows-1251");
  ASSERT_EQ(t.RecordCount(), 3);
  const int name = t.FieldIndex(QStringLiteral("NAME_ZAD"));
  // The name lookup ignores case, and indexes follow the file's own column order, so DT_RUN is 1
  // here.
  const int run = t.FieldIndex(QStringLiteral("dt_run"));
  ASSERT_EQ(name, 2);
  ASSERT_EQ(run, 1);
  EXPECT_EQ(t.Field(run).kind, FieldKind::Text);

  EXPECT_FALSE(t.IsDeleted(0));
  EXPECT_EQ(t.ReadText(0, name), QStringLiteral("Ежедневное копирование"));
  EXPECT_EQ(t.ReadText(0, run), QStringLiteral("05.03.2024 10:00:00"));
  EXPECT_FALSE(t.ReadDate(0, run).isValid());
  // The right-aligned digits of the N column parse as 12.
  EXPECT_EQ(t.ReadInt(0, 0), 12);

  EXPECT_TRUE(t.IsDeleted(1));
  // A deleted record can still be read; IsDeleted only reports its flag.
  EXPECT_EQ(t.ReadText(1, name), QStringLiteral("removed"));

  EXPECT_FALSE(t.IsDeleted(2));
  // A blank value in any column reads as null, and so does the '?' in the logical column, while
  // the 'T' in record 0 does not.
  for (int f = 0; f < 4; ++f) EXPECT_TRUE(t.IsNull(2, f)) << f;
  EXPECT_FALSE(t.IsNull(0, 3));
}

TEST(DbfTableTest, WritesInTheTablesCodePage) {
  hktest::TempDir dir;
  RawTable raw;
  raw.ldid = 0xC9;
  raw.fields = {{"NAME", 'C', 6}};
  raw.records = {Row(raw.fields, ' ', {"old"})};
  ASSERT_TRUE(hktest::WriteAll(dir.File("T.dbf"), Build(raw)));

  DbfTable t;
  QString error;
  ASSERT_TRUE(t.Open(dir.File("T.dbf"), true, &error)) << error.toStdString();
  EXPECT_TRUE(t.WriteText(0, 0, QStringLiteral("Привет"), &error)) << "six letters are six bytes in cp1251";
  EXPECT_FALSE(t.WriteText(0, 0, QStringLiteral("日本"), &error));
  // The refusal names the table's code page, so the caller can see why the characters were
  // rejected.
  EXPECT_TRUE(error.contains(QLatin1String("windows-1251"))) << error.toStdString();
  ASSERT_TRUE(t.Close(&error));
  const QByteArray bytes = hktest::ReadAll(dir.File("T.dbf"));
  QByteArray expected;
  ASSERT_TRUE(platform::EncodeCodePage(QStringLiteral("Привет"), "windows-1251", &expected));
  // The file must contain the six windows-1251 bytes and not UTF-8, which shows the value was
  // encoded in the table's own page.
  EXPECT_TRUE(bytes.contains(expected));
}

TEST(DbfTableTest, CodePageFromCpgFileOrLanguageDriver) {
  const struct {
    unsigned char ldid;
    const char* cpgName;  // null: no .cpg
    QByteArray cpg;
    const char* expected;
  } cases[] = {
      {0x00, nullptr, {}, "windows-1252"},
      {0x01, nullptr, {}, "cp437"},
      {0x02, nullptr, {}, "cp850"},
      {0x57, nullptr, {}, "windows-1252"},
      {0x64, nullptr, {}, "cp852"},
      {0x26, nullptr, {}, "cp866"},
      {0x65, nullptr, {}, "cp866"},
      {0xC8, nullptr, {}, "windows-1250"},
      {0xC9, nullptr, {}, "windows-1251"},
      {0xCA, nullptr, {}, "windows-1254"},
      {0xCB, nullptr, {}, "windows-1253"},
      {0x7E, nullptr, {}, "windows-1252"},
      {0x00, "T.cpg", "1251", "windows-1251"},
      {0x00, "T.CPG", "CP1251\r\n", "windows-1251"},
      {0x00, "t.Cpg", "windows-1251", "windows-1251"},
      {0x57, "T.cpg", "ANSI 1251", "windows-1251"},
      {0x65, "T.cpg", "866", "cp866"},
      {0xC9, "T.cpg", "UTF-8\n", "UTF-8"},
      {0xC9, "T.cpg", "88591", "ISO-8859-1"},
      {0xC9, "T.cpg", "gibberish", "windows-1251"},
      {0xC9, "T.cpg", "", "windows-1251"},
  };
  // Each case gets its own directory so that no .cpg carries over into the next case. A recognised
  // .cpg overrides the header byte, its file name matches in any case, and trailing line breaks
  // are ignored. An unrecognised or empty .cpg falls back to the header byte, and 0x00, 0x57 and
  // 0x7E all give windows-1252.
  for (const auto& c : cases) {
    hktest::TempDir dir;
    RawTable raw;
    raw.ldid = c.ldid;
    raw.fields = {{"A", 'C', 3}};
    ASSERT_TRUE(hktest::WriteAll(dir.File("T.dbf"), Build(raw)));
    if (c.cpgName) {
      ASSERT_TRUE(hktest::WriteAll(dir.File(QString::fromLatin1(c.cpgName)), c.cpg));
    }
    DbfTable t;
    QString error;
    ASSERT_TRUE(t.Open(dir.File("T.dbf"), false, &error)) << error.toStdString();
    EXPECT_STREQ(t.CodePage(), c.expected) << "LDID " << int(c.ldid) << ", .cpg " << c.cpg.constData();
  }
}

TEST(DbfTableTest, DecodesCp866AndCutUtf8) {
  hktest::TempDir dir;
  QString error;
  {
    QByteArray dos;
    ASSERT_TRUE(platform::EncodeCodePage(QStringLiteral("Архив"), "cp866", &dos));
    RawTable raw;
    // There is no .cpg here, so the header byte alone selects cp866.
    raw.ldid = 0x65;
    raw.fields = {{"NAME", 'C', 10}};
    raw.records = {Row(raw.fields, ' ', {dos})};
    ASSERT_TRUE(hktest::WriteAll(dir.File("DOS.dbf"), Build(raw)));
    DbfTable t;
    ASSERT_TRUE(t.Open(dir.File("DOS.dbf"), false, &error)) << error.toStdString();
    EXPECT_EQ(t.ReadText(0, 0), QStringLiteral("Архив"));
  }
  {
    // "При" cut after the first byte of "и": the column ends inside a character.
    const QByteArray utf8 = QStringLiteral("При").toUtf8().left(5);
    RawTable raw;
    raw.fields = {{"NAME", 'C', 5}};
    raw.records = {Row(raw.fields, ' ', {utf8})};
    ASSERT_TRUE(hktest::WriteAll(dir.File("CUT.dbf"), Build(raw)));
    ASSERT_TRUE(hktest::WriteAll(dir.File("CUT.cpg"), "UTF-8"));
    DbfTable t;
    ASSERT_TRUE(t.Open(dir.File("CUT.dbf"), false, &error)) << error.toStdString();
    // The two whole letters survive, and the leftover lead byte becomes a single U+FFFD.
    EXPECT_EQ(t.ReadText(0, 0), QStringLiteral("Пр") + QChar(QChar::ReplacementCharacter));
  }
}

TEST(DbfTableTest, ReadsNumbersStrictly) {
  const struct {
    QByteArray stored;
    std::optional<int> value;
    bool null;
  } cases[] = {
      {"          42", 42, false},
      {"-7", -7, false},
      {"+8", 8, false},
      {"   12.00", 12, false},
      {"  12.50", std::nullopt, false},
      {"", std::nullopt, true},
      {"************", std::nullopt, true},
      {"abc", std::nullopt, false},
      {"  1 2", std::nullopt, false},
      {"-", std::nullopt, false},
      {"  2147483647", 2147483647, false},
      {" -2147483648", -2147483647 - 1, false},
      {"  2147483648", std::nullopt, false},
      {"999999999999", std::nullopt, false},
  };
  hktest::TempDir dir;
  RawTable raw;
  // The same stored text goes into a numeric and a character column. ReadInt must agree on both,
  // while IsNull is checked only for the numeric one.
  raw.fields = {{"N", 'N', 12}, {"C", 'C', 12}};
  for (const auto& c : cases) raw.records.push_back(Row(raw.fields, ' ', {c.stored, c.stored}));
  ASSERT_TRUE(hktest::WriteAll(dir.File("N.dbf"), Build(raw)));
  DbfTable t;
  QString error;
  ASSERT_TRUE(t.Open(dir.File("N.dbf"), false, &error)) << error.toStdString();
  // Record i holds case i. Leading blanks, a sign and a zero fraction are accepted, so "12.00"
  // gives 12. A nonzero fraction, inner blanks, a lone sign and anything outside the int range,
  // such as 2147483648, are refused. Blank and all-asterisk columns count as null, but other
  // unreadable text does not.
  for (int i = 0; i < int(std::size(cases)); ++i) {
    EXPECT_EQ(t.ReadInt(i, 0), cases[i].value) << cases[i].stored.constData();
    EXPECT_EQ(t.ReadInt(i, 1), cases[i].value) << "text column: " << cases[i].stored.constData();
    EXPECT_EQ(t.IsNull(i, 0), cases[i].null) << cases[i].stored.constData();
  }
}

// --- damaged files -------------------------------------------------------------------------------

TEST(DbfTableTest, DamagedFilesFailCleanly) {
  RawTable good;
  good.fields = {{"ID", 'N', 4}, {"NAME", 'C', 10}};
  good.records = {Row(good.fields, ' ', {"   1", "one"}), Row(good.fields, ' ', {"   2", "two"})};
  const QByteArray ok = Build(good);
  // 32 + 2 * 32 + 1 = 97, and each record of this table is 1 + 4 + 10 = 15 bytes.
  const int headerLength = 32 + 64 + 1;

  // Copies the good file and overwrites bytes at one offset, keeping the file's size.
  auto patched = [&](int at, QByteArray bytes) {
    QByteArray b = ok;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  auto u16 = [](int v) {
    QByteArray b(2, '\0');
    PutU16(b, 0, v);
    return b;
  };

  const struct {
    const char* what;
    // Patched offsets: 4 is the record count, 8 the header length, 10 the record length, and 32 +
    // 11 and 32 + 16 the first column's type and width. A record length of 14 contradicts the 15
    // the columns add up to, and a count of 3 promises a record the file does not hold.
    std::optional<QByteArray> bytes;  // nullopt: no file at all
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", QByteArray()},
      {"shorter than a header", ok.left(20)},
      {"text", QByteArray("this is not a table at all, only some words\n").repeated(4)},
      {"random bytes", QByteArray::fromHex("8badf00ddeadbeef0123456789abcdef").repeated(8)},
      {"header cut", ok.left(60)},
      {"header longer than file", patched(8, u16(4000))},
      {"header too short for one column", patched(8, u16(40))},
      {"no columns", patched(32, QByteArray(1, char(0x0D)))},
      {"zero-width column", patched(32 + 16, QByteArray(1, '\0'))},
      {"record length not the sum", patched(10, u16(14))},
      {"record length huge", patched(10, u16(65535))},
      {"last record cut", ok.left(ok.size() - 2)},
      {"record count absurd", patched(4, QByteArray("\xff\xff\xff\xff", 4))},
      {"record count one too many", patched(4, QByteArray("\x03\x00\x00\x00", 4))},
      {"bad version byte", patched(0, QByteArray(1, '\0'))},
      {"control character as type", patched(32 + 11, QByteArray(1, '\x01'))},
  };
  for (const auto& c : cases) {
    hktest::TempDir dir;
    const QString path = dir.File("BAD.dbf");
    if (c.bytes) {
      ASSERT_TRUE(hktest::WriteAll(path, *c.bytes));
    }
    // Each damaged file is tried both read-only and writable. Both attempts must fail, leave the
    // object closed and name the file in the error.
    for (const bool writable : {false, true}) {
      DbfTable t;
      QString error;
      EXPECT_FALSE(t.Open(path, writable, &error)) << c.what;
      EXPECT_FALSE(t.IsOpen()) << c.what;
      EXPECT_TRUE(error.contains(QLatin1String("BAD.dbf"))) << c.what << ": " << error.toStdString();
    }
    if (c.bytes) {
      // This compare includes the writable attempt, so even an open for writing must leave a bad
      // file untouched.
      EXPECT_EQ(hktest::ReadAll(path), *c.bytes) << c.what << ": a failed open writes nothing";
    }
  }

  // The complete file opens, with or without the end marker, and so does one with trailing bytes.
  ASSERT_EQ(ok.size(), headerLength + 2 * 15 + 1);
  // Dropping the end marker, or adding seven zero bytes after it, must not change the two records
  // that are read.
  for (const QByteArray& bytes : {ok, ok.left(ok.size() - 1), ok + QByteArray(7, '\0')}) {
    hktest::TempDir dir;
    ASSERT_TRUE(hktest::WriteAll(dir.File("OK.dbf"), bytes));
    DbfTable t;
    QString error;
    ASSERT_TRUE(t.Open(dir.File("OK.dbf"), false, &error)) << error.toStdString();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.ReadText(1, 1), QStringLiteral("two"));
  }
}

TEST(DbfTableTest, AppendToForeignTableKeepsItReadable) {
  hktest::TempDir dir;
  RawTable raw;
  raw.ldid = 0xC9;
  // Without an end marker, the appended record must still follow the existing one so that both
  // read back.
  raw.endMarker = false;
  raw.fields = {{"ID", 'N', 4}, {"NAME", 'C', 10}};
  raw.records = {Row(raw.fields, ' ', {"   1", "one"})};
  ASSERT_TRUE(hktest::WriteAll(dir.File("T.dbf"), Build(raw)));
  QString error;
  {
    DbfTable t;
    ASSERT_TRUE(t.Open(dir.File("T.dbf"), true, &error));
    // The new record gets index 1, after the existing one. Its ID is never written, so it reads as
    // null below.
    const int rec = t.AppendRecord(&error);
    ASSERT_EQ(rec, 1) << error.toStdString();
    // Three Cyrillic letters must fit the 10-byte column in the table's windows-1251 page.
    ASSERT_TRUE(t.WriteText(rec, 1, QStringLiteral("два"), &error));
    ASSERT_TRUE(t.Close(&error));
  }
  DbfTable t;
  ASSERT_TRUE(t.Open(dir.File("T.dbf"), false, &error)) << error.toStdString();
  ASSERT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(t.ReadText(0, 1), QStringLiteral("one"));
  EXPECT_EQ(t.ReadText(1, 1), QStringLiteral("два"));
  EXPECT_TRUE(t.IsNull(1, 0));
  EXPECT_FALSE(t.IsDeleted(1));
}

// A column added to a foreign table: the old records keep their bytes and read it as blank, a
// deleted record stays deleted, what follows the column list (a backlink) is kept, the code page
// holds, and a column the table has is not added twice.
TEST(DbfTableTest, AddedColumnsComeAfterTheTablesOwn) {
  hktest::TempDir dir;
  RawTable raw;
  raw.ldid = 0xC9;
  raw.fields = {{"ID", 'N', 4}, {"NAME", 'C', 10}};
  raw.records = {Row(raw.fields, ' ', {"   1", "one"}), Row(raw.fields, '*', {"   2", "gone"})};
  QByteArray bytes = Build(raw);
  // A backlink after the end of the column list, as some writers leave it.
  const int headerLength = 32 + 32 * 2 + 1;
  // 263 zero bytes go after the terminator, and the header length grows to 97 + 263 = 360 so that
  // the records still start where the header says.
  bytes.insert(headerLength, QByteArray(263, '\0'));
  PutU16(bytes, 8, headerLength + 263);
  ASSERT_TRUE(hktest::WriteAll(dir.File("T.dbf"), bytes));
  QString error;
  // NAME already exists, so it is skipped and keeps its width of 10 despite the 20 asked for; only
  // CATCH_UP is added, as column 2.
  const std::vector<FieldDef> added = {{QStringLiteral("NAME"), FieldKind::Text, 20},
                                       {QStringLiteral("CATCH_UP"), FieldKind::Integer, 1}};
  ASSERT_TRUE(DbfTable::AddFields(dir.File("T.dbf"), added, &error)) << error.toStdString();
  const QByteArray once = hktest::ReadAll(dir.File("T.dbf"));
  // The second call finds both names present and must leave the file byte for byte as the first
  // call did.
  ASSERT_TRUE(DbfTable::AddFields(dir.File("T.dbf"), added, &error)) << error.toStdString();
  EXPECT_EQ(hktest::ReadAll(dir.File("T.dbf")), once) << "nothing left to add";
  {
    DbfTable t;
    ASSERT_TRUE(t.Open(dir.File("T.dbf"), true, &error)) << error.toStdString();
    ASSERT_EQ(t.FieldCount(), 3);
    EXPECT_EQ(t.Field(1).width, 10);
    EXPECT_EQ(t.FieldIndex(QStringLiteral("catch_up")), 2);
    // CodePage returns a C string; wrapping it in QByteArray makes EXPECT_EQ compare the text
    // rather than the pointer.
    EXPECT_EQ(t.CodePage(), QByteArray("windows-1251"));
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.ReadText(0, 1), QStringLiteral("one"));
    // Records that existed before the column was added read it as null.
    EXPECT_TRUE(t.IsNull(0, 2));
    EXPECT_TRUE(t.IsDeleted(1));
    ASSERT_TRUE(t.WriteInt(0, 2, 1, &error)) << error.toStdString();
    ASSERT_TRUE(t.WriteText(0, 1, QStringLiteral("один"), &error)) << error.toStdString();
    ASSERT_TRUE(t.Close(&error));
  }
  DbfTable t;
  ASSERT_TRUE(t.Open(dir.File("T.dbf"), false, &error)) << error.toStdString();
  EXPECT_EQ(t.ReadInt(0, 2), 1);
  EXPECT_EQ(t.ReadText(0, 1), QStringLiteral("один"));
  // Record 0's original ID survives both the added column and the later writes.
  EXPECT_EQ(t.ReadInt(0, 0), 1);
}

}  // namespace
