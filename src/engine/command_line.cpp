/*
 * Turns the program's arguments into a CommandLine. One pass over the list sets the mode, flags
 * and values, and the last mode option wins. Checks after the pass mark the result incomplete
 * where an option lacks its value or does not go with the mode. Options the toolkit reads are
 * passed over with their values, and only the first unrecognised argument is kept in unknown.
 * kUsageText describes the options and their exit codes.
 */
#include "engine/command_line.h"

const char* const kUsageText =
    "Usage: hoardkeep [OPTION]\n"
    "Scheduled backups of files and folders into ZIP archives.\n"
    "\n"
    "  (no option)          the main window (with a desktop)\n"
    "  --service            run the scheduler without a window; event-log lines also go to\n"
    "                       standard output; SIGTERM or Ctrl+C ends it, saving the log\n"
    "  --run-task NAME      run the task NAME now, as \"Execute the task\" does, and exit:\n"
    "                       0 completely executed, 3 partially executed, 4 completely\n"
    "                       unexecuted, 2 when it cannot run\n"
    "  --list-tasks         print the tasks (name, schedule, time, destinations, last result)\n"
    "  --status             print each task's newest complete point, when its copies were\n"
    "                       last checked and its state (ok, stale, failing): exit 0 when\n"
    "                       every task is ok, 1 otherwise\n"
    "  --list-points TASK   print the points in time the backups of TASK can restore, newest\n"
    "                       first, with the archives each needs and what is missing\n"
    "  --restore TASK       restore the newest point of TASK into the original places:\n"
    "      --at \"YYYY-MM-DD HH:MM:SS\"   the newest point at or before this time instead\n"
    "      --to DIR                     into DIR (each file under its whole original path)\n"
    "      --only GLOB                  only matching files (a name like *.txt, or a path\n"
    "                                   with / that takes a folder); may be repeated\n"
    "      --overwrite | --keep-both    replace files that are there, or keep both (the\n"
    "                                   default skips a file that is newer or the same)\n"
    "      --yes                        without --to, write files bound for places the task\n"
    "                                   does not back up now (all of them with --restore-from)\n"
    "                                   without asking; without it they are listed and asked for\n"
    "                       exit 0 all restored, 3 some failed or were missing, 2 when it\n"
    "                       cannot run\n"
    "  --verify TASK        check every entry of every archive of TASK: exit 0 all sound,\n"
    "                       3 some damaged, 2 when it cannot run\n"
    "  --restore-from SOURCE  with the three above: find the archives at SOURCE alone, with no\n"
    "                       program folder needed (TASK is the task name the archives carry):\n"
    "                       a folder, ftp://, ftps:// or sftp://[LOGIN@]HOST[:PORT][/FOLDER],\n"
    "                       s3://[KEY@]HOST[:PORT]/BUCKET[/PREFIX] or, in virtual-host style,\n"
    "                       s3://[KEY@]BUCKET.HOST[:PORT][/PREFIX]?style=virtual (password or\n"
    "                       secret key from HOARDKEEP_SERVER_PASSWORD or asked), or stdio:IMAGE\n"
    "  --fleet SOURCE       every computer's tasks that write their status to SOURCE (as\n"
    "                       --restore-from takes it, or a folder under it): host, task, last\n"
    "                       run, newest complete point, last check and state (ok, stale,\n"
    "                       failing, silent); exit 0 when all are ok, 1 otherwise\n"
    "      --html FILE                  also write the table as a small HTML page\n"
    "  --export-tasks FILE [TASK...]  write the tasks (all, or those named) to FILE as JSON:\n"
    "                       their settings, data to back up and copy folders; passwords only\n"
    "                       with --with-passwords (FILE is then readable by you alone)\n"
    "  --import-tasks FILE  add the tasks of such a file (a name that is taken gets \" (2)\"),\n"
    "                       checked as the task editor checks them; prints what was added\n"
    "  --program-folder DIR use DIR for the tasks, settings and log (also HOARDKEEP_HOME)\n"
    "  --uninstall          remove Vorbex from this account before removing the package: the\n"
    "                       service and the start at login go, the survey opens; the tasks,\n"
    "                       settings, log and backups stay. Asks first, unless --yes is given\n"
    "  --autostart          start in the notification area (the login entry passes it)\n"
    "  --help               this text\n"
    "  --version            print the program's name and version\n"
    "\n"
    "--service and --run-task need the task database to themselves: while another Hoardkeep\n"
    "runs they exit with 2. --list-tasks, --status, --fleet, --list-points, --restore and --verify may run beside\n"
    "it. The password of encrypted archives comes from the task, HOARDKEEP_PASSWORD or a\n"
    "question on the terminal; it is never given as an argument.\n"
    "\n"
    "See the hoardkeep(1) manual page for the files and environment variables.\n";

namespace {

// Options the toolkit reads itself; a session manager restarts the program with -session.
bool ToolkitOption(const QString& a, bool* takesValue) {
  // Names are compared after one or two leading dashes are removed, so -style and --style match
  // alike.
  static const QStringList withValue = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                        QStringLiteral("qwindowtitle"),    QStringLiteral("style"),
                                        QStringLiteral("stylesheet"),      QStringLiteral("session"),
                                        QStringLiteral("display"),         QStringLiteral("geometry"),
                                        QStringLiteral("title"),           QStringLiteral("name")};
  static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("nograb"), QStringLiteral("dograb"),
                                    QStringLiteral("sync")};
  QString name = a;
  if (name.startsWith(QLatin1String("--")))
    name.remove(0, 2);
  else if (name.startsWith(QLatin1Char('-')))
    name.remove(0, 1);
  else
    return false;
  // With name=value the value is already inside the argument, so nothing after it is skipped, and
  // only value-taking names match: -style=fusion is accepted, -reverse=x is not.
  const qsizetype eq = name.indexOf(QLatin1Char('='));
  if (eq >= 0) {
    *takesValue = false;
    return withValue.contains(name.left(eq));
  }
  *takesValue = withValue.contains(name);
  // Otherwise a value-taking name such as -style tells the caller to skip the next argument, while
  // a flag such as -sync skips nothing.
  return *takesValue || flags.contains(name);
}

}  // namespace

// c starts from a default CommandLine; the parse never stops early and leaves incomplete and
// unknown for the caller to judge.
CommandLine ParseCommandLine(const QStringList& args) {
  CommandLine c;
  // Arguments are read left to right, and each mode option overwrites the mode, so --status
  // --service ends in Service mode.
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    bool takesValue = false;
    if (a == QLatin1String("--service"))
      c.mode = CommandLine::Mode::Service;
    else if (a == QLatin1String("--list-tasks"))
      c.mode = CommandLine::Mode::List;
    else if (a == QLatin1String("--status"))
      c.mode = CommandLine::Mode::Status;
    else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
      c.mode = CommandLine::Mode::Help;
    else if (a == QLatin1String("--version"))
      c.mode = CommandLine::Mode::Version;
    else if (a == QLatin1String("--uninstall"))
      c.mode = CommandLine::Mode::Uninstall;
    else if (a == QLatin1String("--yes"))
      c.yes = true;
    else if (a == QLatin1String("--autostart"))
      c.autostart = true;
    else if (a == QLatin1String("--run-task")) {
      c.mode = CommandLine::Mode::RunTask;
      // The task name is the next argument, whatever it looks like; with none left it stays empty,
      // and the checks after the loop mark the line incomplete.
      if (i + 1 < args.size()) c.task_name = args[++i];
    } else if (a == QLatin1String("--list-points") || a == QLatin1String("--restore") ||
               a == QLatin1String("--verify")) {
      // The mode follows the option itself; all three take the task name from the next argument.
      c.mode = a == QLatin1String("--list-points") ? CommandLine::Mode::ListPoints
               : a == QLatin1String("--restore")   ? CommandLine::Mode::Restore
                                                   : CommandLine::Mode::Verify;
      if (i + 1 < args.size()) c.task_name = args[++i];
    } else if (a == QLatin1String("--restore-from") || a == QLatin1String("--at") || a == QLatin1String("--to") ||
               a == QLatin1String("--only")) {
      // These four need a value; when the option is the last argument, it sets incomplete and the
      // loop then ends.
      if (i + 1 >= args.size()) {
        c.incomplete = true;
        continue;
      }
      const QString v = args[++i];
      // --only may repeat: each value is appended, so --only *.txt --only docs/ gives two
      // patterns.
      if (a == QLatin1String("--restore-from"))
        c.restore_from = v;
      else if (a == QLatin1String("--at"))
        c.at = v;
      else if (a == QLatin1String("--to"))
        c.to = v;
      else
        c.only << v;
    } else if (a == QLatin1String("--fleet") || a == QLatin1String("--html")) {
      // --fleet sets the mode even without a value; --html only records its file, and a check
      // after the loop refuses it outside fleet mode.
      if (a == QLatin1String("--fleet")) c.mode = CommandLine::Mode::Fleet;
      if (i + 1 >= args.size()) {
        c.incomplete = true;
        continue;
      }
      (a == QLatin1String("--fleet") ? c.fleet_source : c.html_file) = args[++i];
    } else if (a == QLatin1String("--export-tasks") || a == QLatin1String("--import-tasks")) {
      c.mode = a == QLatin1String("--export-tasks") ? CommandLine::Mode::ExportTasks : CommandLine::Mode::ImportTasks;
      // The file is taken first; bare arguments after it fall to the export-name branch below.
      if (i + 1 < args.size()) c.task_file = args[++i];
    } else if (a == QLatin1String("--with-passwords")) {
      c.with_passwords = true;
    } else if (c.mode == CommandLine::Mode::ExportTasks && !a.startsWith(QLatin1Char('-'))) {
      // A word without a dash counts as a task name only while the mode is ExportTasks.
      // --export-tasks out.json A B gives the file out.json and the names A and B; the same words
      // before --export-tasks would go to unknown.
      c.export_names << a;
    } else if (a == QLatin1String("--overwrite")) {
      c.overwrite = true;
    } else if (a == QLatin1String("--keep-both")) {
      c.keep_both = true;
    } else if (a == QLatin1String("--program-folder")) {
      // The folder's value is stepped over here and not stored in the CommandLine; a missing value
      // marks the line incomplete.
      if (i + 1 < args.size())
        ++i;
      else
        c.incomplete = true;
    } else if (ToolkitOption(a, &takesValue)) {
      // A toolkit option is passed over together with its separate value, so -platform offscreen
      // leaves nothing in unknown.
      if (takesValue) ++i;
    } else if (c.unknown.isEmpty()) {
      // Only the first unrecognised argument is kept; later ones are ignored.
      c.unknown = a;
    }
  }
  // Only Restore takes the restore-only options; the three point modes share the task name and
  // --restore-from.
  const bool restoring = c.mode == CommandLine::Mode::Restore;
  const bool points = restoring || c.mode == CommandLine::Mode::ListPoints || c.mode == CommandLine::Mode::Verify;
  // Example: --verify with no name, or --run-task as the last argument, leaves task_name empty and
  // so marks the line incomplete.
  if ((c.mode == CommandLine::Mode::RunTask || points) && c.task_name.isEmpty()) c.incomplete = true;
  // Options of a restore only go with it; the two rules for a file that is there exclude each other.
  if (!points && !c.restore_from.isEmpty()) c.incomplete = true;
  // For example, --list-points A --to /tmp is incomplete, since --to goes only with --restore.
  if (!restoring && (!c.at.isEmpty() || !c.to.isEmpty() || !c.only.isEmpty() || c.overwrite || c.keep_both))
    c.incomplete = true;
  // --overwrite and --keep-both together are incomplete even with --restore.
  if (c.overwrite && c.keep_both) c.incomplete = true;
  const bool taskFile = c.mode == CommandLine::Mode::ExportTasks || c.mode == CommandLine::Mode::ImportTasks;
  if (taskFile && c.task_file.isEmpty()) c.incomplete = true;
  if (c.mode == CommandLine::Mode::Fleet && c.fleet_source.isEmpty()) c.incomplete = true;
  // --html needs --fleet, so --status --html page.html is incomplete.
  if (!c.html_file.isEmpty() && c.mode != CommandLine::Mode::Fleet) c.incomplete = true;
  if (c.with_passwords && c.mode != CommandLine::Mode::ExportTasks) c.incomplete = true;
  // --yes confirms only the uninstall and restore questions; with any other mode the line is
  // incomplete.
  if (c.yes && c.mode != CommandLine::Mode::Uninstall && !restoring) c.incomplete = true;
  return c;
}
