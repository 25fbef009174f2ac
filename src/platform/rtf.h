#pragma once
// Rich Text for the event-log file: our writer, and a reader for what rich-edit controls write.
#include <QByteArray>
#include <QStringList>

namespace platform {

// A plain RTF 1.x document, one paragraph per line; non-ASCII characters as \uN?.
QByteArray RtfWrite(const QStringList& lines);

// Parses an RTF document into its paragraphs (lines). Returns false when the data is not RTF
// (it does not start with "{\rtf"); then the caller reads the file as plain text. A damaged
// RTF document yields the text that could be read, never a crash.
bool RtfRead(const QByteArray& data, QStringList* lines);

}  // namespace platform
