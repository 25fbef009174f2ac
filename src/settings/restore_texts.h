#pragma once
// The texts the restore and verify windows put together while they work, from the language
// file's [windows_restore] section. Each key is optional: without it the English text stays.
#include <QString>
#include <utility>
#include <vector>

namespace platform {
class IniFile;
}

struct RestoreTexts {
  QString searching = QStringLiteral("Looking for the backups of the task...");
  QString no_points = QStringLiteral("No backup of this task was found.");
  QString reading = QStringLiteral("Reading the list of files...");
  QString files = QStringLiteral("%1 files, %2 checked");
  QString restoring = QStringLiteral("Restoring: %1");
  QString summary = QStringLiteral("%1 files restored, %2 skipped (same or newer), %3 failed");
  QString hidden_left_out = QStringLiteral("%1 checked files are hidden by the filter and are left out.");
  QString missing = QStringLiteral("%1 files of this point are in no archive that was found.");
  QString stopped = QStringLiteral("Stopped.");
  QString complete = QStringLiteral("complete");
  QString incomplete = QStringLiteral("incomplete: missing %1");
  QString deletions_unknown = QStringLiteral("deletions unknown");
  QString mode_full = QStringLiteral("full");
  QString mode_incremental = QStringLiteral("incremental");
  QString mode_differential = QStringLiteral("differential");
  QString mode_unknown = QStringLiteral("unknown");
  QString col_name = QStringLiteral("Name");
  QString col_size = QStringLiteral("Size");
  QString col_modified = QStringLiteral("Modified");
  QString choose_folder = QStringLiteral("The folder to restore into");
  QString no_folder = QStringLiteral("Choose the folder to restore into.");
  QString password_title = QStringLiteral("Password");
  QString password_ask = QStringLiteral("The archives are encrypted. Their password:");
  QString password_wrong = QStringLiteral("The password is wrong. Their password:");
  QString places_title = QStringLiteral("Where the files go");
  QString places_question = QStringLiteral(
      "%1 files would be written into the folders below, outside what the task backs up now. Restore them there?");
  QString places_more = QStringLiteral("and %1 more folders");
  QString verifying = QStringLiteral("Checking: %1");
  QString verify_sound = QStringLiteral("sound (%1 entries)");
  QString verify_damaged = QStringLiteral("damaged");
  QString verify_password = QStringLiteral("the password does not open it");
  QString verify_summary = QStringLiteral("%1 archives sound, %2 damaged");
  // Lines of the event log.
  QString log_restore_start = QStringLiteral("Restore of the task \"%1\" started: the point of %2, into %3");
  QString log_original_places = QStringLiteral("the original places");
  QString log_restore_end = QStringLiteral("Restore of the task \"%1\" ended: %2");
  QString log_skipped = QStringLiteral("Skipped (same or newer): %1");
  QString log_more = QStringLiteral("... and %1 more");
  QString log_verify_start = QStringLiteral("Verify of the task \"%1\" started");
  QString log_verify_end = QStringLiteral("Verify of the task \"%1\" ended: %2");

  // The texts of the file that holds them; the others stay as they are.
  void Load(const platform::IniFile& ini);
  // Every key: (section, key).
  static std::vector<std::pair<QString, QString>> Keys();
  // A count as these texts show it, whatever the desktop's language: 1,204.
  static QString Count(long long n);
};
