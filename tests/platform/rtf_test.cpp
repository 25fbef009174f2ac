/*
 * Tests RtfWrite and RtfRead, which turn a list of text lines into an RTF document and back. The
 * writer is held to exact, ASCII-only bytes and to lossless round trips. The reader is checked
 * against documents from rich-edit controls, code-page and Unicode escapes, skipped destinations,
 * non-RTF input and damaged input. Helpers turn QStringLists into std::string vectors so that
 * gtest prints readable differences.
 */
#include "platform/rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::RtfRead;
using platform::RtfWrite;

// gtest has no printer for QString, so lines are compared as std::string to make failures
// readable.
std::vector<std::string> Std(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

QStringList Lines(std::initializer_list<const char*> items) {
  QStringList out;
  for (const char* s : items) out.append(QString::fromUtf8(s));
  return out;
}

// A failed read is reported with the input, but the function still returns whatever lines were
// filled in.
std::vector<std::string> Parse(const QByteArray& rtf) {
  QStringList lines;
  EXPECT_TRUE(RtfRead(rtf, &lines)) << rtf.constData();
  return Std(lines);
}

// The writer emits a fixed header with code page 1252, font Segoe UI and \fs17. Each line is
// followed by \par and a newline.
TEST(RtfTest, WritesPlainDocument) {
  EXPECT_EQ(RtfWrite(Lines({"line1", "line2"})),
            QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Segoe UI;}}\n"
                       "\\viewkind4\\uc1\\pard\\f0\\fs17 line1\\par\nline2\\par\n}"));
  // Everything beyond ASCII goes out as \uN? with a signed 16-bit N, halves of a pair apart.
  const QByteArray body = RtfWrite(Lines({"Я\t{x}\\ 😀"}));
  // Я is U+042F = 1071. 😀 is U+1F600, the pair D83D DE00, and as signed 16-bit numbers these are
  // 55357-65536 = -10179 and 56832-65536 = -8704.
  EXPECT_TRUE(body.contains("\\u1071?\\tab \\{x\\}\\\\ \\u-10179?\\u-8704?\\par\n")) << body.constData();
  for (const char c : body) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// The cases include an empty list versus one empty line, and a trailing empty line. The \par count
// must keep each of these distinct when read back, along with control characters.
TEST(RtfTest, RoundTrips) {
  const QStringList cases[] = {
      {},
      Lines({""}),
      Lines({"", ""}),
      Lines({"first", "", "", "after blanks"}),
      Lines({"trailing empty", ""}),
      Lines({"{braces} and \\backslashes\\ \\par not a paragraph"}),
      Lines({"123 starts with digits", "-5 and ?"}),
      Lines({"Начало работы", "Копирование завершено: 5 файлов"}),
      Lines({"emoji 😀 and 𝄞 beyond the BMP"}),
      Lines({"a\tb", "\t", "\tlead", "  spaced  "}),
      Lines({"ü é € — “quotes”"}),
      QStringList{QString("ctrl") + QChar(1) + QChar(0x7F) + "end"},
  };
  for (const QStringList& lines : cases) {
    QStringList back;
    ASSERT_TRUE(RtfRead(RtfWrite(lines), &back));
    EXPECT_EQ(Std(back), Std(lines));
  }
}

// Colour, bold, spacing and language words drop out, and an empty \par yields an empty line. The
// hex escapes are decoded under \ansicpg1251 with \fcharset204.
TEST(RtfTest, ReadsRichEditDocument) {
  const QByteArray rtf(
      "{\\rtf1\\ansi\\ansicpg1251\\deff0\\nouicompat\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 Segoe "
      "UI;}{\\f1\\fnil\\fcharset0 Calibri;}}\r\n"
      "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
      "\\pard\\sa200\\sl276\\slmult1\\cf1\\f0\\fs22\\lang1049\\'cd\\'e0\\'f7\\'e0\\'eb\\'ee "
      "\\'f0\\'e0\\'e1\\'ee\\'f2\\'fb\\cf0\\par\r\n"
      "\\f1 Copy done: 3 files\\par\r\n"
      "\\par\r\n"
      "\\b Bold\\b0  end\\par\r\n"
      "}\r\n",
      -1);
  EXPECT_EQ(Parse(rtf), (std::vector<std::string>{"Начало работы", "Copy done: 3 files", "", "Bold end"}));
  // Rich-edit controls append a NUL after the closing brace.
  EXPECT_EQ(Parse(rtf + QByteArray(1, '\0')).size(), 4u);
}

// The code page for \'hh comes from \ansicpg, defaulting to 1252. A font's \fcharset overrides it
// until the group ends, and \deff selects the default font's charset.
TEST(RtfTest, DecodesHexBytesInTheRightCodePage) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* text;
  } cases[] = {
      {"default 1252", "{\\rtf1\\ansi caf\\'e9\\par}", "café"},
      {"document code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par}", "Привет"},
      {"font charset wins over 1252",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 "
       "Tahoma;}}\\f0 caf\\'e9 {\\f1 \\'cf\\'f0\\'e8}\\'e9\\par}",
       "café Приé"},
      {"default font charset", "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f1\\fcharset204 X;}}\\'cf\\par}", "П"},
      {"double-byte code page", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\par}", "あ"},
      {"UTF-8 code page", "{\\rtf1\\ansi\\ansicpg65001 \\'d0\\'af\\par}", "Я"},
      {"raw 8-bit bytes", "{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\\par}", "Пр"},
      {"undefined byte", "{\\rtf1\\ansi\\ansicpg1251 a\\'98b\\par}",
       "a\xEF\xBF\xBD"
       "b"},
      {"damaged escape", "{\\rtf1 a\\'zzb\\'4\\par}", "azzb"},
  };
  // In the damaged case, \'zz keeps "zz" as text and the one-digit \'4 adds nothing. An undefined
  // byte becomes U+FFFD.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.rtf), std::vector<std::string>{c.text}) << c.name;
}

TEST(RtfTest, ReadsUnicodeWithFallbackSkipping) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* text;
  } cases[] = {
      {"uc1 fallback char", "{\\rtf1\\uc1 \\u1071?\\u1041?x\\par}", "ЯБx"},
      {"uc1 hex fallback", "{\\rtf1\\uc1\\u1071\\'df x\\par}", "Я x"},
      {"uc2", "{\\rtf1\\uc2 \\u1053\\'cd\\'cd x\\par}", "Н x"},
      {"uc0", "{\\rtf1\\uc0\\u1073 z\\par}", "бz"},
      {"default uc is 1", "{\\rtf1 \\u1071?\\par}", "Я"},
      {"negative parameter", "{\\rtf1 \\u-3913?\\par}", "\xEF\x82\xB7"},  // U+F0B7
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?\\par}", "😀"},
      {"uc is restored after a group", "{\\rtf1 {\\uc2 \\u1053??}\\u1072?b\\par}", "Наb"},
      {"group end stops skipping", "{\\rtf1\\uc3 {\\u1071?}x\\par}", "Яx"},
      {"out of range ignored", "{\\rtf1 \\u99999?a\\par}", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.rtf), std::vector<std::string>{c.text}) << c.name;
}

// \~ becomes U+00A0, \_ becomes U+2011 and the optional hyphen \- disappears.
TEST(RtfTest, ReadsEscapesAndSpecialCharacters) {
  EXPECT_EQ(Parse("{\\rtf1 a\\\\b\\{c\\}d\\~e\\-f\\_g\\tab h\\par}"),
            std::vector<std::string>{"a\\b{c}d\u00A0ef\u2011g\th"});
  EXPECT_EQ(Parse("{\\rtf1 \\lquote x\\rquote  \\ldblquote y\\rdblquote \\endash\\emdash\\bullet\\par}"),
            std::vector<std::string>{"‘x’ “y”–—•"});
  // Source line breaks are not text; \line and a backslash before a line break end a line.
  EXPECT_EQ(Parse("{\\rtf1 a\r\nb\\line c\\\nd\\par}"), (std::vector<std::string>{"ab", "c", "d"}));
  // A control word takes one delimiting space only.
  EXPECT_EQ(Parse("{\\rtf1\\b  two\\b0\\par}"), std::vector<std::string>{" two"});
}

// Font, colour, style, info, header, footer, picture, \* and field-instruction groups are skipped,
// but \fldrslt text is kept. \bin4 swallows the four raw bytes after its space: "}{\x".
TEST(RtfTest, SkipsDestinations) {
  const QByteArray rtf(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset0 Font Name;}{\\f1{\\*\\panose 02}Other;}}"
      "{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
      "{\\info{\\title The Title}{\\author Someone}}"
      "{\\header Page header\\par}{\\footer Page footer\\par}"
      "{\\*\\generator Msftedit 5.41.21.2510;}{\\*\\unknowndest hidden\\par}"
      "{\\pict\\wmetafile8\\picw100 0123456789abcdef}"
      "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link text}}"
      " Body\\par "
      "after \\bin4 }{\\x binary skipped\\par}");
  // " Body" keeps its leading space, while the space after \par only delimits the word, so the
  // second line starts at "after".
  EXPECT_EQ(Parse(rtf), (std::vector<std::string>{"link text Body", "after  binary skipped"}));
}

// Input must begin with "{\rtf" after optional whitespace or a UTF-8 BOM. On rejection the output
// list is left as it was.
TEST(RtfTest, RejectsNonRtf) {
  for (const char* data : {"", "hello", "{\\rt", "rtf1 {\\rtf1}", "\\rtf1", "{ \\rtf1 x}", "x{\\rtf1}"}) {
    QStringList lines{"untouched"};
    EXPECT_FALSE(RtfRead(data, &lines)) << data;
    EXPECT_EQ(Std(lines), std::vector<std::string>{"untouched"});
  }
  EXPECT_EQ(Parse(" \r\n\t{\\rtf1 x\\par}"), std::vector<std::string>{"x"});
  EXPECT_EQ(Parse("\xEF\xBB\xBF{\\rtf1 x}"), std::vector<std::string>{"x"});
}

// Damaged input is still accepted, keeping the text read so far. Cut-off control words and escapes
// are dropped, and numbers too large to hold are ignored or clamped without failing.
TEST(RtfTest, ReadsWhatItCanFromDamagedInput) {
  struct Case {
    const char* name;
    QByteArray rtf;
    std::vector<std::string> lines;
  } cases[] = {
      {"truncated after text", "{\\rtf1 one\\par two", {"one", "two"}},
      {"truncated in control word", "{\\rtf1 one\\par tw\\pa", {"one", "tw"}},
      {"truncated in escape", "{\\rtf1 one\\'c", {"one"}},
      {"trailing backslash", "{\\rtf1 one\\", {"one"}},
      {"unbalanced open groups", "{\\rtf1 a{{{{ b\\par", {"a b"}},
      {"early close stops reading", "{\\rtf1 a\\par}} b\\par}", {"a"}},
      {"huge numbers",
       "{\\rtf1\\ansicpg99999999999999999999 {\\uc99999999999 x}\\u-99999999999999999?y\\f99999999999 "
       "\\'e9\\par}",
       {"xy\xEF\xBF\xBD"}},
      {"huge \\bin", "{\\rtf1 a\\bin99999999999999 xyz}", {"a"}},
      {"negative \\bin", "{\\rtf1 a\\bin-5 b}", {"ab"}},
      {"long control word", QByteArray("{\\rtf1 a\\") + QByteArray(5000, 'p') + "ar b}", {"ab"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.rtf), c.lines) << c.name;

  // Deep nesting neither recurses nor keeps text out.
  const QByteArray deep = "{\\rtf1 " + QByteArray(200000, '{') + "deep" + QByteArray(200000, '}') + "\\par}";
  EXPECT_EQ(Parse(deep), std::vector<std::string>{"deep"});
  // A destination stays skipped through its own nested groups until its opening group closes, so
  // only "y" remains.
  const QByteArray skippedDeep = "{\\rtf1 {\\info" + QByteArray(1000, '{') + "x" + QByteArray(1000, '}') + "}y}";
  EXPECT_EQ(Parse(skippedDeep), std::vector<std::string>{"y"});

  // Every prefix of a real document parses (no crash, no hang).
  const QByteArray doc = RtfWrite(Lines({"Начало работы", "{x}\t😀", ""}));
  for (qsizetype n = 5; n <= doc.size(); ++n) {
    QStringList lines;
    EXPECT_TRUE(RtfRead(doc.left(n), &lines));
  }

  // Binary noise after the header.
  QByteArray noise("{\\rtf1 ");
  // A linear congruential generator with a fixed seed makes the noise identical on every run. Each
  // step contributes its top byte.
  quint32 state = 7;
  for (int i = 0; i < 50000; ++i) {
    state = state * 1664525u + 1013904223u;
    noise.append(static_cast<char>(state >> 24));
  }
  QStringList lines;
  // Only acceptance is required here: random bytes must neither crash nor hang the reader.
  EXPECT_TRUE(RtfRead(noise, &lines));
}

}  // namespace
