/*
 * Builds a task's status object and writes it out. Compose appends the task's save folder and
 * server to the caller's list of places. It starts the status from the copy last kept in the
 * program folder, then overwrites what this call learns afresh: names, schedule, the run's grade,
 * the newest complete point and the copy checks' verdict. Write sends the result to those places
 * and then to the program folder, so the next Compose starts from it. FleetReport scans the status
 * objects one folder above the task's archives and renders them as an HTML table.
 */
#include "engine/status_composer.h"

#include <QFile>
#include <QFileInfo>

#include "engine/delivery_make_up.h"
#include "engine/fleet_board.h"
#include "engine/fleet_scan.h"
#include "engine/status_publisher.h"
#include "platform/system_info.h"
#include "restore/task_archive_sources.h"
#include "settings/run_context.h"
#include "settings/ui_texts.h"
#include "shared/event_log.h"
#include "shared/version.h"
#include "store/task_store.h"
#include "tasks/archive_records.h"
#include "tasks/task_health.h"

StatusComposer::StatusComposer(TaskStore& db, ArchiveRecords& records, EventLog& log, const UiTexts& texts,
                               const IClock& clock, const QString& programFolder)
    : db_(db), records_(records), log_(log), texts_(texts), clock_(clock), program_folder_(programFolder) {}

bool StatusComposer::Compose(int id, const QString& grade, const QString& newArchive, FleetStatus* status,
                             std::vector<ArchiveSource>* out) {
  const std::optional<TaskRecord> task = db_.LoadTask(id);
  if (!task) return false;
  // places refers to the caller's vector, which is appended to and not cleared; entries already in
  // it also count for the empty check below.
  std::vector<ArchiveSource>& places = *out;
  if (task->destinations.saveFolder && !task->save_folder.trimmed().isEmpty())
    places.push_back(DeliveryMakeUp::Folder(task->save_folder.trimmed()));
  if (task->destinations.ftp && !task->ftp_address.trimmed().isEmpty()) {
    RunContext server;
    server.task = *task;
    places.push_back(DeliveryMakeUp::Server(server));
  }
  // A task with neither a usable save folder nor a server address keeps no status, and *status is
  // left untouched.
  if (places.empty()) return false;
  platform::ArchiveState& state = records_.State();
  const QDateTime now = clock_.Now();
  FleetStatus& s = *status;
  // Host and task are set before the program folder path is built, because ObjectPath derives that
  // path from them.
  s.host = FleetStatus::HostName();
  s.task = task->name;
  // What the last status said carries over what this one does not learn anew.
  const QString local = program_folder_ + StatusPublisher::ObjectPath(QString(), s);
  QFile previousFile(local);
  if (previousFile.open(QIODevice::ReadOnly)) {
    QString why;
    // A previous object that fails to parse is ignored, and s keeps whatever the caller passed in.
    // One that parses replaces s wholesale, which is why host and task are set again below.
    if (std::optional<FleetStatus> previous = FleetStatus::FromJson(previousFile.read(FleetStatus::kMaxBytes), &why))
      s = *previous;
    previousFile.close();
  }
  s.host = FleetStatus::HostName();
  s.task = task->name;
  s.user = platform::UserName();
  s.program_version = QLatin1String(kProgramVersion);
  s.schedule = FleetStatus::ScheduleOf(task->schedule_type, task->schedule_time);
  s.interval_s = FleetStatus::IntervalOf(task->schedule_type);
  s.written = now;
  // An empty grade leaves last_run and the previous grade alone; a status that never had a grade
  // says "none".
  if (!grade.isEmpty()) {
    s.last_run = now;
    s.grade = grade;
  } else if (s.grade.isEmpty()) {
    s.grade = QStringLiteral("none");
  }
  // A complete run's archive is the newest complete point.
  if (grade == QLatin1String("complete") && !newArchive.isEmpty() &&
      StatusPublisher::ReadPoint(newArchive, task->password.toUtf8(), &s))
    s.point_time = now;
  const std::vector<platform::CopyCheck> checks = state.TaskChecks(id);
  // Only the three known words map to their own status; "failed", "stopped" and any other word
  // count as Failed.
  const TaskStatus last = s.grade == QLatin1String("complete")  ? TaskStatus::Complete
                          : s.grade == QLatin1String("partial") ? TaskStatus::Partial
                          : s.grade == QLatin1String("none")    ? TaskStatus::NotExecuted
                                                                : TaskStatus::Failed;
  const TaskHealth health =
      TaskHealth::Assess(task->stale_days, last, checks, state.WatchedSince(id, now.toSecsSinceEpoch()), now);
  s.state = health.Word();
  s.stale_days = task->stale_days;
  // Before the task kept a status, its newest sound point is known by name and time alone.
  if (s.point_archive.isEmpty() && health.newest_point.isValid()) {
    // The archive name comes from the check whose creation second equals the newest point's. With
    // no match the name stays empty, but the time is still set.
    for (const platform::CopyCheck& c : checks)
      if (c.made_s == health.newest_point.toSecsSinceEpoch()) s.point_archive = QString::fromStdString(c.archive);
    s.point_time = health.newest_point;
  }
  s.last_check = health.last_checked;
  s.check_result = QStringLiteral("none");
  if (!checks.empty()) {
    // The result of the newest check, and damaged while any copy's last check found it so.
    bool damaged = false;
    // One unsound copy is enough: three checks that are sound, unsound and sound give damaged.
    for (const platform::CopyCheck& c : checks) damaged = damaged || !c.sound;
    s.check_result = damaged ? QStringLiteral("damaged") : QStringLiteral("sound");
  }
  return true;
}

void StatusComposer::Write(const FleetStatus& s, const std::vector<ArchiveSource>& places,
                           std::function<bool()> stop) const {
  const StatusPublisher publisher(std::move(stop));
  for (const ArchiveSource& place : places) {
    QString why;
    // A failed place is logged and the loop goes on, so one unreachable server does not keep the
    // status from the other places or from the program folder.
    if (!publisher.Write(place, s, &why)) log_.LogEvent(texts_.lng_status_not_written.arg(s.task, place.Shown(), why));
  }
  // The program folder's own copy is what the next status starts from.
  QString why;
  if (!publisher.Write(DeliveryMakeUp::Folder(program_folder_), s, &why))
    log_.LogEvent(texts_.lng_status_not_written.arg(s.task, program_folder_, why));
}

QString StatusComposer::FleetReport(int id) {
  const std::optional<TaskRecord> task = db_.LoadTask(id);
  if (!task) return QString();
  std::vector<ArchiveSource> places;
  // Only bucket and server sources count here; the save folder is used only when the task has
  // neither.
  for (const ArchiveSource& s : TaskArchiveSources(*task))
    if (s.kind == ArchiveSource::Kind::Bucket || s.kind == ArchiveSource::Kind::Server) places.push_back(s);
  if (places.empty() && task->destinations.saveFolder && !task->save_folder.trimmed().isEmpty())
    places.push_back(DeliveryMakeUp::Folder(QFileInfo(task->save_folder.trimmed()).absolutePath()));
  else if (!places.empty())
    places.front().folder = places.front().folder.section(QLatin1Char('/'), 0, -2, QString::SectionSkipEmpty);
  if (places.empty()) return QString();
  FleetScan scan;
  QString why;
  const std::optional<std::vector<FleetEntry>> found = scan.Scan(places.front(), &why);
  QString section = QStringLiteral("<br/><br/><b>Computers at %1</b><br/>").arg(places.front().Shown().toHtmlEscaped());
  // A failed scan still yields the heading, followed by the escaped reason.
  if (!found) return section + why.toHtmlEscaped();
  return section + FleetBoard::Table(FleetBoard::Rows(*found, clock_.Now()));
}
