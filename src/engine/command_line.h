#pragma once
// The program's command line: which mode it starts in.
#include <QString>
#include <QStringList>

extern const char* const kUsageText;

struct CommandLine {
  enum class Mode {
    Window,
    Service,
    RunTask,
    List,
    Help,
    Version,
    Uninstall,
    ListPoints,
    Restore,
    Verify,
    Status,
    ExportTasks,
    ImportTasks,
    Fleet
  } mode = Mode::Window;
  QString task_name;  // --run-task NAME
  // --list-points, --restore, --verify TASK: where the archives are (empty: where the task puts
  // them), the point, the target, the files and what to do with a file that is there.
  QString restore_from;
  QString at;  // "YYYY-MM-DD HH:MM:SS"
  QString to;
  QStringList only;
  bool overwrite = false;
  bool keep_both = false;
  // --export-tasks FILE [TASK...] [--with-passwords], --import-tasks FILE.
  QString task_file;
  QStringList export_names;
  bool with_passwords = false;
  // --fleet SOURCE [--html FILE]: where the computers' status objects are, and the page.
  QString fleet_source;
  QString html_file;
  // --autostart: the login entry started the program, which then goes to the tray.
  bool autostart = false;
  // --yes: --uninstall asks nothing; --restore writes to original places outside the task's
  // sources without asking.
  bool yes = false;
  // True when a mode lacks what it needs (--run-task without a name): print the usage, exit 2.
  bool incomplete = false;
  // The first argument that is no option of the program or of the toolkit: print it and the
  // usage, exit 2.
  QString unknown;

  bool Headless() const { return mode != Mode::Window; }
  // A process started so only reads the tables, or nothing at all: it never holds a start back.
  // Restore and verify read the archives and never the program's tables in a way that matters to
  // another copy, so they run beside one.
  bool OnlyReads() const {
    return incomplete || mode == Mode::List || mode == Mode::Status || mode == Mode::Help || mode == Mode::Version ||
           mode == Mode::ListPoints || mode == Mode::Restore || mode == Mode::Verify || mode == Mode::ExportTasks ||
           mode == Mode::Fleet;
  }
};

// The arguments after the program name. --program-folder DIR is read where the program folder
// is resolved.
CommandLine ParseCommandLine(const QStringList& args);
