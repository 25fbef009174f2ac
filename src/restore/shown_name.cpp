/*
 * Turns archive names into text that is fit to show, with each control character written as a
 * visible escape.
 */
#include "restore/shown_name.h"

#include <QByteArray>

QString ShownName(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // C0 controls, DEL and C1 controls become \x and two hex digits; for example, ESC (0x1b)
    // becomes "\x1b".
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
      out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString ShownName(const std::string& bytes) { return ShownName(QString::fromUtf8(QByteArray::fromStdString(bytes))); }
