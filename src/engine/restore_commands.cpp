/*
 * Carries out the list, restore and verify commands. Each starts with FindArchives. FindSources
 * picks the places: either the --restore-from source, or the named task's sources and password
 * from the task store. Scan then reads every place into a RestoreCatalog on a worker thread that
 * Ctrl+C can stop. The ArchiveFetcher that the caller owns must outlive the catalog. Restore and
 * verify then settle the password and run their job through RunStoppable, with a Progress line.
 * Finally they map the outcome to EXIT_RUN_COMPLETE, EXIT_RUN_PARTIAL or EXIT_CANNOT_RUN.
 */
#include "engine/restore_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>

#include "engine/progress_line.h"
#include "platform/process_events.h"
#include "platform/secret_prompt.h"
#include "restore/archive_fetcher.h"
#include "restore/archive_verifier.h"
#include "restore/point_files.h"
#include "restore/restore_job.h"
#include "restore/shown_name.h"
#include "restore/task_archive_sources.h"
#include "settings/restore_texts.h"
#include "settings/ui_texts.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

namespace {

// The prefix of every error line these commands print.
const QString kName = QStringLiteral("Vorbex: ");

// Where a task's archives are and its password, from the program folder or --restore-from.
struct Sources {
  // Scan reads these in this order.
  std::vector<ArchiveSource> places;
  std::optional<ArchiveSource> disc;  // the task's disc image, which only verify reads
  QByteArray password;
  // True only when the task store supplied the places; it changes the wording of the restore's
  // folder question.
  bool from_task = false;
  std::vector<std::string> trusted;  // the task's sources as they are stored now
};

// --restore-from takes precedence, and then the task store is never opened. Each false return
// comes after an error line has been printed.
bool FindSources(const QString& programFolder, const CommandLine& cmd, const IClock& clock, const HeadlessOutput& out,
                 Sources* s) {
  if (!cmd.restore_from.isEmpty()) {
    std::optional<ArchiveSource> source = SourceFromCommandLine(cmd.restore_from, out);
    if (!source) return false;
    s->places.push_back(*source);
    return true;
  }
  const UiTexts texts;
  EventLog log(clock);
  // Without any table, no task can be found, so the message points to --restore-from.
  if (!store::AnyTable(programFolder)) {
    out.err(kName + QStringLiteral("there is no task named \"%1\" (use --restore-from with the folder of the "
                                   "archives when the program folder is lost).")
                        .arg(cmd.task_name));
    return false;
  }
  TaskStore db(programFolder, log, clock);
  if (db.ReopenTaskList() != 0) {
    out.err(kName + db.LastError());
    return false;
  }
  int id = 0;
  // Captions are compared exactly. If several rows match, the last one wins; id stays 0 when none
  // match.
  for (const TaskListRow& r : db.TaskListRows(texts.schedule_captions))
    if (r.caption == cmd.task_name) id = r.task_id;
  const std::optional<TaskRecord> task = id == 0 ? std::nullopt : db.LoadTask(id);
  s->places = task ? TaskArchiveSources(*task) : std::vector<ArchiveSource>();
  // A task that has no archive sources is reported just like a task that does not exist.
  if (s->places.empty()) {
    out.err(kName + QStringLiteral("there is no task named \"%1\".").arg(cmd.task_name));
    return false;
  }
  // task holds a value here, because places can only be non-empty when the task was loaded.
  s->password = task->password.toUtf8();
  s->disc = TaskDiscSource(*task);
  s->from_task = true;
  s->trusted = TaskSourcePlaces(*task);
  return true;
}

// The task's password, HOARDKEEP_PASSWORD, or a question on the terminal.
// A password given says the archives are encrypted, even when those found are not.
bool Password(const RestoreCatalog& catalog, Sources* s, const HeadlessOutput& out) {
  // The order is: a password already held (the task's own), then the environment variable, then a
  // question, which is asked only when the catalog needs a password.
  if (!s->password.isEmpty()) return true;
  const QByteArray env = qgetenv("HOARDKEEP_PASSWORD");
  if (!env.isEmpty()) {
    s->password = env;
    return true;
  }
  // For archives that need none, the password stays empty.
  if (!ArchivesNeedPassword(catalog)) return true;
  std::string typed;
  // An empty answer counts as no answer.
  if (platform::AskSecret("Password of the archives: ", &typed) && !typed.empty()) {
    s->password = QByteArray::fromStdString(typed);
    return true;
  }
  out.err(kName + QStringLiteral("the archives are encrypted: give the password in HOARDKEEP_PASSWORD or on a "
                                 "terminal."));
  return false;
}

// Builds one tab-separated row in the column order of ListPoints' header: time, mode, archive,
// places found, the chain joined by " + ", and state. p.archive and each chain entry are indexes
// into a.
QString Describe(const RestorePoint& p, const std::vector<FoundArchive>& a) {
  const FoundArchive& top = a[p.archive];
  QStringList chain;
  for (const int j : p.chain) chain << a[j].file_name;
  QString state = p.missing.isEmpty() ? QStringLiteral("complete")
                                      : QStringLiteral("incomplete, missing: ") + p.missing.join(QStringLiteral(", "));
  if (!p.deletions_known) state += QStringLiteral("; deletions unknown (an archive without a file list)");
  return QStringList{top.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     top.indexed ? top.header.mode : QStringLiteral("unknown"),
                     top.file_name,
                     (QStringList{top.where} << top.also).join(QStringLiteral(", ")),
                     chain.join(QStringLiteral(" + ")),
                     state}
      .join(QLatin1Char('\t'));
}

// The terminal's status line, as --run-task draws it, redrawn at most a few times a second.
class Progress {
 public:
  // ProgressLine is given one column less, and it keeps one more column free itself.
  explicit Progress(const HeadlessOutput& out) : line_(out.progress, out.columns - 1) { timer_.start(); }
  void Show(const QString& verb, long long done, long long total, const QString& name) {
    // Redraws at most every 200 ms, but the update where done reaches total is always drawn.
    if (timer_.elapsed() < 200 && done < total) return;
    timer_.restart();
    // The percent is capped at 100, and a total of 0 gives 0. For example, 150 of 400 gives 37.
    const int percent = total > 0 ? static_cast<int>(std::min<long long>(100, done * 100 / total)) : 0;
    // Packs the text into ProgressLine's "first\rsecond" form, so the line reads, for example,
    // "Fetching: 37% - name".
    line_.Show(QStringLiteral("%1: %2%").arg(verb).arg(percent) + QLatin1Char('\r') + name);
  }
  void Clear() { line_.Clear(); }

 private:
  ProgressLine line_;
  QElapsedTimer timer_;
};
// Runs work on a thread of its own while this one waits for Ctrl+C or SIGTERM, which call stop.
void RunStoppable(const std::function<void()>& work, const std::function<void()>& stop) {
  // The event loop keeps this thread free for the termination handler, which calls stop. The quit
  // is queued, so if work ends before exec starts, the quit waits in the queue and still ends the
  // loop.
  QEventLoop loop;
  QObject scope;
  platform::InstallTerminationHandler(&scope, stop);
  std::thread t([&] {
    work();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // Joining only after the loop ends means work has finished, and whatever it wrote is ready for
  // the caller.
  t.join();
}

// The catalog of every source; a source that cannot be read is told and passed over.
RestoreCatalog Scan(const CommandLine& cmd, const Sources& s, ArchiveFetcher& fetcher, const HeadlessOutput& out) {
  RestoreCatalog catalog(cmd.task_name);
  Progress line(out);
  // These callbacks run on the fetch thread. Each error clears the status line first, so the
  // message stands on a clean line.
  fetcher.Listen({.on_progress = [&](long long done, long long total,
                                     const QString& name) { line.Show(QStringLiteral("Fetching"), done, total, name); },
                  .on_log =
                      [&](const QString& why) {
                        line.Clear();
                        out.err(kName + ShownName(why));
                      }});
  RunStoppable(
      [&] {
        for (const ArchiveSource& place : s.places) {
          // A stop between places ends the scan, and the catalog read so far is returned.
          if (fetcher.Stopped()) break;
          QString why;
          // A failure that follows a stop is not reported as an error.
          if (!fetcher.Add(place, &catalog, &why) && !fetcher.Stopped()) {
            line.Clear();
            out.err(kName + QStringLiteral("%1: %2").arg(place.Shown(), why));
          }
        }
      },
      [&] { fetcher.Stop(); });
  // Wipes any status left over before the caller prints.
  line.Clear();
  return catalog;
}

// What every restore command begins with: the task's places (with its disc image when asked) and
// the catalog of what they hold. Empty, told, when the task or the source is not found.
std::optional<RestoreCatalog> FindArchives(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
                                           const HeadlessOutput& out, bool withDisc, Sources* s,
                                           ArchiveFetcher& fetcher) {
  if (!FindSources(programFolder, cmd, clock, out, s)) return std::nullopt;
  // The disc image is added last, and only when withDisc is set (verify).
  if (withDisc && s->disc) s->places.push_back(*s->disc);
  return Scan(cmd, *s, fetcher, out);
}

// A restore's or a check's log lines and progress on the terminal: each line clears the status line.
template <typename Work>
void ShowOnTerminal(Work& work, Progress& progress, const QString& verb, const HeadlessOutput& output) {
  // progress is captured by reference, so it must outlive the work's run; verb is copied.
  work.Listen({.on_log =
                   [&progress, &output](const QString& line) {
                     progress.Clear();
                     output.out(line);
                   },
               .on_progress = [&progress, verb](long long done, long long total,
                                                const QString& name) { progress.Show(verb, done, total, name); }});
}

}  // namespace

// Parses the text into a source, printing the reason when it cannot. A server password is looked
// for only for a Server or Bucket source with a login: first the environment variable, then a
// question. If the question cannot be asked, the source is returned with an empty password.
std::optional<ArchiveSource> SourceFromCommandLine(const QString& text, const HeadlessOutput& out) {
  QString why;
  std::optional<ArchiveSource> source = ArchiveSource::FromText(text, &why);
  if (!source) {
    out.err(kName + why);
    return std::nullopt;
  }
  // The server's password, like the archives', never comes as an argument.
  if ((source->kind == ArchiveSource::Kind::Server || source->kind == ArchiveSource::Kind::Bucket) &&
      !source->login.isEmpty()) {
    source->password = QString::fromUtf8(qgetenv("HOARDKEEP_SERVER_PASSWORD"));
    std::string typed;
    const std::string question =
        QStringLiteral("Password of %1 on %2: ").arg(source->login, source->location).toStdString();
    if (source->password.isEmpty() && platform::AskSecret(question.c_str(), &typed))
      source->password = QString::fromStdString(typed);
  }
  return source;
}

int ListPoints(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
               const HeadlessOutput& output) {
  Sources s;
  ArchiveFetcher fetcher;  // its copies of remote archives live as long as the catalog
  const std::optional<RestoreCatalog> found = FindArchives(programFolder, cmd, clock, output, false, &s, fetcher);
  // An unknown task or unreadable source has already been reported.
  if (!found) return EXIT_CANNOT_RUN;
  const RestoreCatalog& catalog = *found;
  const std::vector<RestorePoint> points = catalog.Points();
  output.out(QStringLiteral("Time\tMode\tArchive\tFound in\tArchives needed\tState"));
  // Rows are printed in the reverse of Points' order.
  for (auto p = points.rbegin(); p != points.rend(); ++p) output.out(Describe(*p, catalog.Archives()));
  // A place that could not be fetched may hide points, so the list counts as partial.
  return fetcher.Failed() > 0 ? EXIT_RUN_PARTIAL : EXIT_RUN_COMPLETE;
}

int RestorePointOfTask(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
                       const HeadlessOutput& output) {
  Sources s;
  ArchiveFetcher fetcher;  // its copies of remote archives live as long as the catalog
  const std::optional<RestoreCatalog> found = FindArchives(programFolder, cmd, clock, output, false, &s, fetcher);
  if (!found) return EXIT_CANNOT_RUN;
  const RestoreCatalog& catalog = *found;
  const std::vector<RestorePoint> points = catalog.Points();
  QDateTime at;
  if (!cmd.at.isEmpty()) {
    // --at is read as local time in this exact format.
    at = QDateTime::fromString(cmd.at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid()) {
      output.err(kName + QStringLiteral("--at wants a time as \"YYYY-MM-DD HH:MM:SS\", not \"%1\".").arg(cmd.at));
      return EXIT_CANNOT_RUN;
    }
  }
  // Without --at, at stays invalid and is passed on like that; a negative k means no point was
  // picked.
  const int k = RestoreCatalog::PointAt(points, catalog.Archives(), at);
  if (k < 0) {
    output.err(kName + (at.isValid()
                            ? QStringLiteral("no backup of \"%1\" is found at or before %2.").arg(cmd.task_name, cmd.at)
                            : QStringLiteral("no backup of \"%1\" is found.").arg(cmd.task_name)));
    return EXIT_CANNOT_RUN;
  }
  const RestorePoint& point = points[static_cast<size_t>(k)];
  output.out(QStringLiteral("Restoring ") + Describe(point, catalog.Archives()));
  // The password is settled only after the chosen point has been printed.
  if (!Password(catalog, &s, output)) return EXIT_CANNOT_RUN;
  RestoreOptions options;
  options.to = cmd.to;
  options.only = cmd.only;
  options.password = s.password;
  // --overwrite wins over --keep-both; with neither, SkipNewer is used.
  options.existing = cmd.overwrite   ? RestoreOptions::Existing::Overwrite
                     : cmd.keep_both ? RestoreOptions::Existing::KeepBoth
                                     : RestoreOptions::Existing::SkipNewer;
  options.trusted = s.trusted;
  // The archives say where their files were: before one goes anywhere the task does not back up
  // now, the user sees where and says yes.
  options.confirm_places = [&](const std::vector<std::pair<std::string, long long>>& folders, long long files) {
    output.out(s.from_task
                   ? QStringLiteral("These folders are outside what the task backs up now and would be written:")
                   : QStringLiteral("These folders would be written:"));
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < folders.size() && i < kShown; ++i)
      output.out(QStringLiteral("  %1 (%2)").arg(ShownName(folders[i].first), RestoreTexts::Count(folders[i].second)));
    if (folders.size() > kShown)
      output.out(QStringLiteral("  and %1 more folder(s)")
                     .arg(RestoreTexts::Count(static_cast<long long>(folders.size() - kShown))));
    if (cmd.yes) return true;
    std::string answer;
    const std::string question =
        QStringLiteral("Restore %1 files into these folders? [y/N] ").arg(RestoreTexts::Count(files)).toStdString();
    if (!platform::AskLine(question.c_str(), &answer)) {
      output.err(kName + QStringLiteral("there is no terminal to ask: restore into a folder with --to, or give --yes "
                                        "to write these places."));
      return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes";
  };
  RestoreJob job;
  Progress progress(output);
  ShowOnTerminal(job, progress, QStringLiteral("Restoring"), output);
  RestoreSummary sum;
  // sum is written on the worker thread and read only after RunStoppable has joined it.
  RunStoppable([&] { sum = job.Run(catalog, point, options); }, [&] { job.Stop(); });
  progress.Clear();
  output.out(QStringLiteral("%1 files restored, %2 skipped (same or newer), %3 failed, %4 missing")
                 .arg(RestoreTexts::Count(sum.restored), RestoreTexts::Count(sum.skipped),
                      RestoreTexts::Count(sum.failed), RestoreTexts::Count(sum.missing)));
  // A stop caused by a wrong password is not told as a stop; it ends as EXIT_CANNOT_RUN below.
  if (sum.stopped && !sum.wrong_password) {
    output.err(kName + (sum.target_full ? QStringLiteral("the restore stopped: the target is full.")
                                        : QStringLiteral("the restore was stopped.")));
    return EXIT_RUN_PARTIAL;
  }
  if (sum.wrong_password || sum.refused) return EXIT_CANNOT_RUN;
  // An archive that could not be fetched may have been a newer point than the one restored.
  return sum.failed > 0 || sum.missing > 0 || !point.missing.isEmpty() || fetcher.Failed() > 0 ? EXIT_RUN_PARTIAL
                                                                                               : EXIT_RUN_COMPLETE;
}

int VerifyTask(const QString& programFolder, const CommandLine& cmd, const IClock& clock,
               const HeadlessOutput& output) {
  Sources s;
  ArchiveFetcher fetcher;  // its copies of remote archives live as long as the catalog
  // Every copy is read: the disc's too.
  const std::optional<RestoreCatalog> found = FindArchives(programFolder, cmd, clock, output, true, &s, fetcher);
  if (!found) return EXIT_CANNOT_RUN;
  const RestoreCatalog& catalog = *found;
  // With no archives there is nothing to check.
  if (catalog.Archives().empty()) {
    output.err(kName + QStringLiteral("no backup of \"%1\" is found.").arg(cmd.task_name));
    return EXIT_CANNOT_RUN;
  }
  if (!Password(catalog, &s, output)) return EXIT_CANNOT_RUN;
  ArchiveVerifier verifier;
  Progress progress(output);
  ShowOnTerminal(verifier, progress, QStringLiteral("Verifying"), output);
  VerifyResult r;
  // The password may be empty here when the archives need none.
  RunStoppable([&] { r = verifier.Run(catalog, s.password); }, [&] { verifier.Stop(); });
  progress.Clear();
  // An archive a chain names but that is not there is as lost as a damaged one.
  QStringList missing;
  // Each name is counted once across all points, and names that contain "(" are left out.
  for (const RestorePoint& p : catalog.Points())
    for (const QString& name : p.missing)
      if (!missing.contains(name) && !name.contains(QLatin1Char('('))) missing << name;
  for (const QString& name : missing) output.out(QStringLiteral("Missing: ") + name);
  output.out(
      QStringLiteral("%1 archive(s) sound, %2 damaged, %3 missing").arg(r.sound).arg(r.damaged).arg(missing.size()));
  // The counts are still printed, but a stop or a wrong password makes the whole check fail to
  // run.
  if (r.wrong_password || r.stopped) {
    output.err(kName + (r.stopped ? QStringLiteral("the check was stopped.")
                                  : QStringLiteral("the password does not open the archives.")));
    return EXIT_CANNOT_RUN;
  }
  return r.damaged > 0 || !missing.isEmpty() || fetcher.Failed() > 0 ? EXIT_RUN_PARTIAL : EXIT_RUN_COMPLETE;
}
