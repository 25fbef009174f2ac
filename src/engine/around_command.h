#pragma once
// A command a task runs before packing or after its run: its command line split into an argument
// vector as a shell would split it, but run without one, with what it writes going to the log
// line by line, a time limit, and Stop ending it.
#include <QString>
#include <QStringList>
#include <functional>

#include "shared/clock.h"

class EventLog;
struct UiTexts;

class AroundCommand {
 public:
  enum class Ending { Succeeded, Failed, TimedOut, Stopped, NotStarted };
  // The most lines of its output that go to the log.
  static constexpr int kMaxLoggedLines = 200;

  // stopped: asked between looks at the command, true ends it.
  AroundCommand(EventLog& log, const UiTexts& texts, const IClock& clock, std::function<bool()> stopped);

  // Runs commandLine (a program named without a folder is looked for on PATH) with environment
  // ("NAME=value") added to ours, for at most limitSeconds; intro is its first log line.
  Ending Run(const QString& commandLine, const QStringList& environment, int limitSeconds, const QString& intro);

  // The argument vector of a command line; empty when it has no program or an unclosed quote.
  static QStringList Split(const QString& commandLine);

 private:
  void LogOutput(QByteArray& pending, bool all);

  EventLog& log_;
  const UiTexts& texts_;
  const IClock& clock_;
  std::function<bool()> stopped_;
  int logged_ = 0;
};
