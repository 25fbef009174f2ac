/*
 * Tests the text-encoding helpers. IsValidUtf8 judges a byte string. DecodeCodePage turns the
 * bytes of a named code page into a QString and puts U+FFFD wherever a byte cannot be mapped.
 * EncodeCodePage goes the other way but reports failure instead of substituting anything.
 * GuessWindowsCodePage picks a Windows code page for 8-bit text. The round-trip test ties decoding
 * and encoding together: every defined byte of a single-byte page must survive both directions
 * unchanged.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "Начало работы" as Windows-1251 writes it.
const QByteArray kStartCp1251("\xCD\xE0\xF7\xE0\xEB\xEE \xF0\xE0\xE1\xEE\xF2\xFB");

// Compares through std::string so that expectations can be UTF-8 literals and a failing EXPECT_EQ
// prints readable text.
std::string Utf8(const QString& s) { return s.toStdString(); }

TEST(CodePageTest, RecognisesUtf8) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool valid;
  } cases[] = {
      {"empty", QByteArray(), true},
      {"ascii", "plain text\r\n", true},
      {"cyrillic", "Начало работы", true},
      {"emoji (4 bytes)", "\xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"cp1251 text", kStartCp1251, false},
      {"lone continuation", "a\x80z", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate half", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"invalid lead", "\xF5\x80\x80\x80", false},
      {"truncated at end", "ok\xD0", false},
      {"truncated four bytes", "\xF0\x9F\x98", false},
  };
  // The invalid cases cover the separate ways a strict check must refuse: a stray continuation
  // byte, overlong forms, surrogate halves, code points past the Unicode maximum, a bad lead byte
  // and sequences cut off at the end.
  for (const Case& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(CodePageTest, DecodesLegacyCodePages) {
  struct Case {
    const char* codePage;
    QByteArray bytes;
    const char* text;
  } cases[] = {
      {"windows-1251", kStartCp1251, "Начало работы"},
      {"windows-1252", "caf\xE9 \x80 5", "café € 5"},
      {"cp866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {"UTF-8", "Начало", "Начало"},
      {"windows-1251", QByteArray(), ""},
      // Bytes the code page leaves undefined become U+FFFD, the rest still reads.
      {"windows-1251",
       "a\x98"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"windows-1252", "\x81\x8D x", "\xEF\xBF\xBD\xEF\xBF\xBD x"},
      {"UTF-8", "ok\xFF!", "ok\xEF\xBF\xBD!"},
      // An unknown code page keeps the ASCII and marks the rest.
      {"no-such-codepage", "ab\xE9", "ab\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // Decoding never fails, so the check is on the resulting text: each undefined byte must become
    // exactly one replacement character and the bytes around it must still decode.
    EXPECT_EQ(Utf8(platform::DecodeCodePage(c.bytes, c.codePage)), c.text) << c.codePage;
  }
}

TEST(CodePageTest, DecodesTruncatedMultibyteInput) {
  // A Shift-JIS lead byte at the very end has no second half.
  const QString text = platform::DecodeCodePage("\x82\xA0\x82", "CP932");
  // The complete pair decodes normally, and the dangling lead byte at the end becomes one
  // replacement character rather than being dropped.
  EXPECT_EQ(Utf8(text), "あ\xEF\xBF\xBD");
}

TEST(CodePageTest, EncodesWhenRepresentable) {
  QByteArray out;
  ASSERT_TRUE(platform::EncodeCodePage(QString::fromUtf8("Начало работы"), "windows-1251", &out));
  EXPECT_EQ(out, kStartCp1251);

  ASSERT_TRUE(platform::EncodeCodePage(QString::fromUtf8("café €"), "windows-1252", &out));
  EXPECT_EQ(out, QByteArray("caf\xE9 \x80"));

  ASSERT_TRUE(platform::EncodeCodePage(QString::fromUtf8("Я 😀"), "UTF-8", &out));
  EXPECT_EQ(out, QByteArray("Я 😀"));

  // The buffer is filled first so that this case proves a successful encode replaces the output
  // rather than appending to it.
  out = "stale";
  ASSERT_TRUE(platform::EncodeCodePage(QString(), "windows-1251", &out));
  EXPECT_TRUE(out.isEmpty());
}

TEST(CodePageTest, RefusesWhatHasNoMapping) {
  struct Case {
    const char* name;
    QString text;
    const char* codePage;
  } cases[] = {
      {"chinese in 1251", QString::fromUtf8("Начало 中"), "windows-1251"},
      {"cyrillic in 1252", QString::fromUtf8("Я"), "windows-1252"},
      {"emoji in 1251", QString::fromUtf8("😀"), "windows-1251"},
      {"lone surrogate in UTF-8", QString(QChar(0xD800)), "UTF-8"},
      {"lone surrogate in 1252", QString(QChar(0xDC00)) + "a", "windows-1252"},
      {"unknown code page", "abc", "no-such-codepage"},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case. Only the false result is checked, so what the buffer holds
    // after a refusal is left open.
    QByteArray out;
    EXPECT_FALSE(platform::EncodeCodePage(c.text, c.codePage, &out)) << c.name;
  }
}

TEST(CodePageTest, RoundTripsEveryDefinedByteOfWindows1251) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) {
    // Skipping 0x98 leaves 255 bytes. Decoding them must produce no U+FFFD, and encoding the
    // result must give back the same 255 bytes in the same order.
    if (b != 0x98) all.append(static_cast<char>(b));  // 0x98 is undefined in 1251
  }
  const QString text = platform::DecodeCodePage(all, "windows-1251");
  EXPECT_FALSE(text.contains(QChar(QChar::ReplacementCharacter)));
  QByteArray back;
  ASSERT_TRUE(platform::EncodeCodePage(text, "windows-1251", &back));
  EXPECT_EQ(back, all);
}

}  // namespace

TEST(CodePageTest, GuessesTheWindowsCodePageOfEightBitText) {
  const struct {
    QByteArray bytes;
    const char* page;
  } cases[] = {
      {"[\xC4\xEE\xEC]\r\nuser=\xC8\xE2\xE0\xED\r\n", "windows-1251"},  // [Дом] user=Иван
      {"name=\xA8\xEB\xEA\xE0 backup\r\n", "windows-1251"},             // Ёлка
      {"user=M\xFCller\r\ncity=K\xF6ln\r\n", "windows-1252"},           // Müller, Köln
      {"folder=C:\\Fran\xE7ois\\R\xE9sum\xE9s\r\n", "windows-1252"},    // François, Résumés
      {"plain ascii", "windows-1252"},
  };
  // GuessWindowsCodePage returns a C string, hence EXPECT_STREQ. Text with no byte above 0x7F ends
  // up as windows-1252, as the last case shows.
  for (const auto& c : cases) EXPECT_STREQ(platform::GuessWindowsCodePage(c.bytes), c.page) << c.bytes.toStdString();
}
