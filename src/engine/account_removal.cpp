/*
 * Removes the program from one account in a fixed order: first the service unit through the _sd
 * helper, then the autostart entry. Remove stops at the first step that fails, so the autostart
 * entry is kept when the unit stays. The static texts serve the dialogs before and after the
 * removal. The survey is a separate detached program, started after the removal.
 */
#include "engine/account_removal.h"

#include <QFileInfo>

#include "platform/autostart_entry.h"
#include "platform/service_unit.h"
#include "platform/spawn.h"

namespace {

// The companion runs systemctl disable --now, which waits for the service to stop; a running
// backup gets its stop time-out, then a reload follows.
constexpr int kCompanionTimeoutMs = (platform::kServiceStopSeconds + 60) * 1000;

}  // namespace

AccountRemoval::AccountRemoval(QString helperFolder) : helper_folder_(std::move(helperFolder)) {}

QString AccountRemoval::Question() {
  return QStringLiteral(
      "Remove Vorbex from this account?\n\nThe background service and the start at login are removed. Your tasks, "
      "settings, log and backups stay where they are.");
}

QString AccountRemoval::SurveyQuestion() {
  return QStringLiteral("Would you tell us in a short survey why you are leaving Vorbex?");
}

QString AccountRemoval::KeptText(const QString& programFolder) {
  return QStringLiteral(
             "Vorbex has been removed from this account. Your tasks, settings and log stay in %1, "
             "and your backups stay where the tasks keep them. The package itself can now be removed.")
      .arg(programFolder);
}

bool AccountRemoval::RemoveServiceUnit(QString* error) const {
  // Nothing to take away when no unit was ever written.
  if (!QFileInfo::exists(platform::ServiceUnitPath()) && !QFileInfo(platform::ServiceUnitPath()).isSymLink())
    return true;
  const QString sd = platform::HelperProgram(helper_folder_, QStringLiteral("_sd"));
  // An empty path from HelperProgram means the helper was not found.
  if (sd.isEmpty()) {
    *error = QStringLiteral("the companion _sd is missing");
    return false;
  }
  QString out;
  const int rc = platform::RunProgram(sd, {}, kCompanionTimeoutMs, &out);
  // Success needs both an exit status of 0 and the unit file gone; a zero exit that leaves the
  // unit behind counts as failure.
  if (rc == 0 && !QFileInfo::exists(platform::ServiceUnitPath())) return true;
  *error = out.trimmed().isEmpty() ? QStringLiteral("_sd ended with status %1").arg(rc) : out.trimmed();
  return false;
}

bool AccountRemoval::Remove(QString* error) const {
  QString why;
  if (!RemoveServiceUnit(&why)) {
    *error = QStringLiteral("The Vorbex service could not be removed: ") + why;
    return false;
  }
  if (!platform::RemoveAutostartEntry()) {
    *error = QStringLiteral("The start at login could not be removed: ") + platform::AutostartEntryPath();
    return false;
  }
  return true;
}

QString AccountRemoval::SurveyFailedText() { return QStringLiteral("The survey program could not be started."); }

bool AccountRemoval::StartSurvey() const {
  const QString parting = platform::HelperProgram(helper_folder_, QStringLiteral("parting"));
  // The survey is not waited on; success here means only that it started.
  return !parting.isEmpty() && platform::StartDetached(parting, {});
}
