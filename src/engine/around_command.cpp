/*
 * Runs a task's command without a shell. Split turns the line into arguments, and Run finds the
 * program, starts it in its own group and polls it every kLookMs. LogOutput moves the output into
 * the log line by line. Each look checks the exit first, then the stop callback, then the
 * deadline.
 */
#include "engine/around_command.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/spawn.h"
#include "settings/ui_texts.h"
#include "shared/event_log.h"

namespace {

// How long one look at the command waits for its output.
constexpr int kLookMs = 100;

}  // namespace

AroundCommand::AroundCommand(EventLog& log, const UiTexts& texts, const IClock& clock, std::function<bool()> stopped)
    : log_(log), texts_(texts), clock_(clock), stopped_(std::move(stopped)) {}

QStringList AroundCommand::Split(const QString& commandLine) {
  const QString text = commandLine.trimmed();
  // splitCommand takes an unclosed quote to the end; a command cut short so is refused instead.
  int quotes = 0;
  for (QChar c : text)
    if (c == QLatin1Char('"')) ++quotes;
  // An odd count of double quotes, as in cp "a b, yields an empty vector, which Run reports as a
  // command line it cannot read.
  if (quotes % 2 != 0) return {};
  return QProcess::splitCommand(text);
}

void AroundCommand::LogOutput(QByteArray& pending, bool all) {
  for (;;) {
    qsizetype end = pending.indexOf('\n');
    if (end < 0) {
      // Without all, a partial last line waits for more output; with all, it is logged as it
      // stands.
      if (!all || pending.isEmpty()) return;
      end = pending.size();
    }
    const QString line = QString::fromLocal8Bit(pending.left(end)).trimmed();
    pending.remove(0, end + 1);
    if (line.isEmpty()) continue;
    if (logged_ < kMaxLoggedLines)
      log_.LogEvent(QStringLiteral("> ") + line);
    else if (logged_ == kMaxLoggedLines)
      log_.LogEvent(QStringLiteral("> ..."));
    ++logged_;
  }
}

AroundCommand::Ending AroundCommand::Run(const QString& commandLine, const QStringList& environment, int limitSeconds,
                                         const QString& intro) {
  log_.LogEvent(intro);
  logged_ = 0;
  QStringList args = Split(commandLine);
  if (args.isEmpty()) {
    log_.LogEvent(texts_.lng_command_not_started.arg(QStringLiteral("the command line cannot be read")));
    return Ending::NotStarted;
  }
  QString program = args.takeFirst();
  // A bare name is looked up on PATH; a name with a slash is made absolute against the current
  // folder.
  if (!program.contains(QLatin1Char('/'))) {
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
      log_.LogEvent(texts_.lng_command_not_started.arg(program + QStringLiteral(": no such program")));
      return Ending::NotStarted;
    }
    program = found;
  } else {
    program = QFileInfo(program).absoluteFilePath();
  }
  platform::ChildProcess child;
  QString error;
  if (!child.StartInGroup(program, args, environment, &error)) {
    log_.LogEvent(texts_.lng_command_not_started.arg(error));
    return Ending::NotStarted;
  }
  const QDateTime deadline = clock_.Now().addSecs(limitSeconds);
  QByteArray pending;
  for (;;) {
    const int status = child.Poll(kLookMs, &pending);
    // Any status other than -2 means the child has ended, so the rest of its output is flushed
    // before the result is logged.
    LogOutput(pending, status != -2);
    if (status != -2) {
      if (status == 0) return Ending::Succeeded;
      log_.LogEvent(texts_.lng_command_failed.arg(status));
      return Ending::Failed;
    }
    if (stopped_ && stopped_()) {
      // The partial line still held in pending is logged before the line that tells of the stop.
      child.Kill();
      LogOutput(pending, true);
      log_.LogEvent(texts_.lng_command_stopped);
      return Ending::Stopped;
    }
    if (clock_.Now() >= deadline) {
      child.Kill();
      LogOutput(pending, true);
      log_.LogEvent(texts_.lng_command_timed_out.arg(limitSeconds));
      return Ending::TimedOut;
    }
  }
}
