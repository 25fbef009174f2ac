#pragma once
// Conversions at file boundaries: text is UTF-8 inside the program.
#include <QByteArray>
#include <QString>

namespace platform {

bool IsValidUtf8(const QByteArray& bytes);

// Decodes bytes in a legacy code page ("windows-1251", "windows-1252", "cp866", ...).
// Bytes the code page does not define become U+FFFD.
QString DecodeCodePage(const QByteArray& bytes, const char* codePage);

// Encodes text in a legacy code page. False when a character has no mapping there.
bool EncodeCodePage(const QString& text, const char* codePage, QByteArray* out);

}  // namespace platform
