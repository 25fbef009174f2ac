/*
 * Draws one terminal status line that is overwritten in place: a carriage return, then erase to
 * the end of the line. shown_ holds the text now on screen, so an unchanged text is not written
 * again, and Clear and End do nothing when no line is drawn. Show turns a "task\rstage" hint into
 * one line and cuts it to the width.
 */
#include "engine/progress_line.h"

#include <algorithm>

namespace {

// Back to the line's start and erase to its end.
const QString kRewrite = QStringLiteral("\r\x1b[K");

}  // namespace

QString PackingDetailText(const QString& file, long long bytesDone, double seconds) {
  QString text;
  if (seconds >= 1.0 && bytesDone > 0)
    text += QStringLiteral(" - %1 MB/s").arg(bytesDone / seconds / (1024.0 * 1024.0), 0, 'f', 1);
  // With no slash, lastIndexOf gives -1, so mid(0) keeps the whole text.
  const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
  if (!name.isEmpty()) text += QStringLiteral(" - ") + name;
  return text;
}

QString FitToWidth(const QString& text, int columns) {
  // One column short of the width: a full line would wrap the cursor onto the next one.
  const int room = std::max(columns - 1, 10);
  if (text.size() <= room) return text;
  return text.left(room - 3) + QStringLiteral("...");
}

ProgressLine::ProgressLine(std::function<void(const QString&)> write, int columns)
    : write_(std::move(write)), columns_(columns) {}

// Ending the line here means output that follows starts on a line of its own.
ProgressLine::~ProgressLine() { End(); }

void ProgressLine::Show(const QString& trayHint) {
  // Without a writer, shown_ stays empty, so Clear and End stay silent too.
  if (!write_) return;
  const int split = trayHint.indexOf(QLatin1Char('\r'));
  if (split < 0) {
    Clear();
    return;
  }
  // "task\rstage: 40%" becomes "task - stage: 40%".
  const QString text = FitToWidth(trayHint.left(split) + QStringLiteral(" - ") + trayHint.mid(split + 1), columns_);
  if (text == shown_) return;
  write_(kRewrite + text);
  shown_ = text;
}

void ProgressLine::Clear() {
  if (shown_.isEmpty()) return;
  write_(kRewrite);
  shown_.clear();
}

void ProgressLine::End() {
  if (shown_.isEmpty()) return;
  write_(QStringLiteral("\n"));
  shown_.clear();
}
