#pragma once
// The program's command line: which mode it starts in.
#include <QString>
#include <QStringList>

extern const char* const kUsageText;

struct CommandLine {
  enum class Mode { Window, Service, RunTask, List, Help, Version, Uninstall } mode = Mode::Window;
  QString task_name;  // --run-task NAME
  // --autostart: the login entry started the program, which then goes to the tray.
  bool autostart = false;
  // --yes: --uninstall asks nothing.
  bool yes = false;
  // True when a mode lacks what it needs (--run-task without a name): print the usage, exit 2.
  bool incomplete = false;
  // The first argument that is no option of the program or of the toolkit: print it and the
  // usage, exit 2.
  QString unknown;

  bool Headless() const { return mode != Mode::Window; }
  // A process started so only reads the tables, or nothing at all: it never holds a start back.
  bool OnlyReads() const { return incomplete || mode == Mode::List || mode == Mode::Help || mode == Mode::Version; }
};

// The arguments after the program name. --program-folder DIR is read where the program folder
// is resolved.
CommandLine ParseCommandLine(const QStringList& args);
