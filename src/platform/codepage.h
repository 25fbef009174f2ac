#pragma once
// Conversions at file boundaries: text is UTF-8 inside the program.
#include <QByteArray>
#include <QString>

namespace platform {

bool IsValidUtf8(const QByteArray& bytes);

// While it lives, this thread's C library takes text as UTF-8 (utf8) or as plain bytes. For
// libraries that decide by it per call: libarchive's ZIP writer marks a name as UTF-8 only when
// the character set is UTF-8, so a name that is not UTF-8 can keep its bytes unmarked.
class ThreadCodeset {
 public:
  explicit ThreadCodeset(bool utf8);
  ~ThreadCodeset();
  ThreadCodeset(const ThreadCodeset&) = delete;
  ThreadCodeset& operator=(const ThreadCodeset&) = delete;

 private:
  void* locale_ = nullptr;    // locale_t
  void* previous_ = nullptr;  // locale_t
};

// Decodes bytes in a legacy code page ("windows-1251", "windows-1252", "cp866", ...).
// Bytes the code page does not define become U+FFFD.
QString DecodeCodePage(const QByteArray& bytes, const char* codePage);

// The 8-bit Windows code page of text that is not UTF-8: "windows-1251" when its letters above
// ASCII stand mostly beside each other (whole Cyrillic words), else "windows-1252" (accented
// letters inside Latin words).
const char* GuessWindowsCodePage(const QByteArray& bytes);

// Encodes text in a legacy code page. False when a character has no mapping there.
bool EncodeCodePage(const QString& text, const char* codePage, QByteArray* out);

}  // namespace platform
