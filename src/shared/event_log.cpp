/*
 * Keeps the stamped log lines under a lock, mirrors each change to the attached view, and reads or
 * writes them as Rich Text, falling back to plain text on reading.
 */
#include "shared/event_log.h"

#include <QDateTime>
#include <QFile>

#include "platform/file_replace.h"
#include "platform/regional.h"
#include "platform/rtf.h"
#include "platform/system_info.h"

QString LogTimeStamp(const QDateTime& at) {
  return platform::FormatShortDate(at.date()) + QLatin1Char(' ') + platform::FormatLongTime(at.time());
}

QString EventLog::FormatLine(const QString& text) const {
  return QLatin1Char('[') + LogTimeStamp(clock_.Now()) + QStringLiteral("] -> ") + text;
}

void EventLog::LogEvent(const QString& text) {
  // Formatted before the lock is taken, and the view is told only after it is released, so a slow
  // view never holds up other writers.
  const QString line = FormatLine(text);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.append(line);
  }
  if (view_) view_->AppendLine(line);
}

void EventLog::Clear() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  if (view_) view_->SetLines({});
}

QStringList EventLog::Lines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool EventLog::Load(const QString& path) {
  QFile f(path);
  if (!f.exists()) return true;
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.readAll();
  QStringList lines;
  if (!platform::RtfRead(data, &lines)) {
    // Not Rich Text: plain lines. Text written elsewhere may be in any encoding; keep what
    // decodes and never stop on binary noise.
    QString text = QString::fromUtf8(data);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.remove(QChar(0));
    lines = text.split(QLatin1Char('\n'));
    // A final newline would otherwise leave one empty line at the end.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_ = lines;
  }
  if (view_) view_->SetLines(lines);
  return true;
}

bool EventLog::Save(const QString& path, QString* error) const {
  // Lines() copies the list under the lock, so a run logging meanwhile does not disturb the write.
  return platform::ReplaceFileContents(path, platform::RtfWrite(Lines()), 0600, error);
}

void TrimLogFile(const QString& path, bool useDefaultLimit, int sizeClearKb) {
  // A setting of 3072 KB gives a 3 MB limit.
  const float limitMb = useDefaultLimit ? 2.0f : static_cast<float>(sizeClearKb) / 1024.0f;
  const float size = platform::FileSizeMb(path);
  // A negative size means the size could not be read; the file stays.
  if (size < 0) return;
  if (size > limitMb) QFile::remove(path);
}
