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
  // The exit status (0 to 255); -1 when the program was killed by a signal or did not end within
  // timeoutMs (it is then killed). output gets what it wrote.
  int Wait(int timeoutMs, QString* output);

 private:
  int pid_ = -1;
  int out_ = -1;
};

// Start, then Wait. -1 with the reason in output when it could not be started.
int RunProgram(const QString& program, const QStringList& args, int timeoutMs, QString* output);

// Starts a program and leaves it running on its own; its outcome is not looked at.
bool StartDetached(const QString& program, const QStringList& args);

// The absolute path of a helper program of ours: beside the running executable, else in
// ../libexec/hoardkeep/ from it (an installed system). Empty when neither exists.
QString HelperProgram(const QString& executableDir, const QString& name);

}  // namespace platform
