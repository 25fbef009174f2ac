#pragma once
// Starting other programs: always by absolute path with an argument vector, never through a
// shell, so nothing in a path or an argument can change what runs.
#include <QString>
#include <QStringList>

namespace platform {

// A program started without waiting; its standard output and standard error are collected
// together until Wait.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False (with the reason in error) when program is not an absolute path or cannot be started.
  bool Start(const QString& program, const QStringList& args, QString* error);
  // Start with these "NAME=value" entries added to (or replacing those of) our environment, in a
  // process group of its own, so that Kill reaches what it starts in turn.
  bool StartInGroup(const QString& program, const QStringList& args, const QStringList& environment, QString* error);
  // Waits up to waitMs for output or the end, appending what it wrote to output. The exit status
  // (0 to 255, -1 when a signal ended it) once it has ended and been reaped; -2 while it runs.
  int Poll(int waitMs, QByteArray* output);
  // Ends it (and its group, when started so) and reaps it.
  void Kill();
  // The exit status (0 to 255); -1 when the program was killed by a signal or did not end within
  // timeoutMs (it is then killed). output gets what it wrote.
  int Wait(int timeoutMs, QString* output);

 private:
  bool Launch(const QString& program, const QStringList& args, const QStringList& environment, bool group,
              QString* error);

  int pid_ = -1;
  int out_ = -1;
  bool group_ = false;
};

// Start, then Wait. -1 with the reason in output when it could not be started.
int RunProgram(const QString& program, const QStringList& args, int timeoutMs, QString* output);

// Starts a program and leaves it running on its own; its outcome is not looked at.
bool StartDetached(const QString& program, const QStringList& args);

// The absolute path of a helper program of ours: beside the running executable, else in
// ../libexec/hoardkeep/ from it (an installed system). Empty when neither exists.
QString HelperProgram(const QString& executableDir, const QString& name);

}  // namespace platform
