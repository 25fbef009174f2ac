/*
 * Turns a run's tray hint into one terminal line that is rewritten in place. shown_ holds what the
 * terminal shows, so a repeated hint writes nothing, and Clear or End act only while a line is up.
 */
#include "app/core/progress_line.h"

namespace {

// Back to the line's start and erase to its end.
const QString kRewrite = QStringLiteral("\r\x1b[K");

}  // namespace

TProgressLine::TProgressLine(std::function<void(const QString&)> write) : write_(std::move(write)) {}

TProgressLine::~TProgressLine() { End(); }

void TProgressLine::Show(const QString& trayHint) {
  if (!write_) return;
  const int split = trayHint.indexOf(QLatin1Char('\r'));
  if (split < 0) {
    Clear();
    return;
  }
  // The hint "Nightly\rarchiving: 40%" becomes "Nightly - archiving: 40%".
  const QString text = trayHint.left(split) + QStringLiteral(" - ") + trayHint.mid(split + 1);
  if (text == shown_) return;
  write_(kRewrite + text);
  shown_ = text;
}

void TProgressLine::Clear() {
  if (shown_.isEmpty()) return;
  write_(kRewrite);
  shown_.clear();
}

void TProgressLine::End() {
  if (shown_.isEmpty()) return;
  write_(QStringLiteral("\n"));
  shown_.clear();
}
