#pragma once
// Leaving the program, for one account: what the uninstaller did for one user. The user unit and
// the autostart entry go; the program folder with its tasks, settings, log and backups stays; the
// survey starts as a process of its own.
#include <QString>
#include <QStringList>

class AccountRemoval {
 public:
  // helperFolder: where the program's companions (_sd, parting) are found.
  explicit AccountRemoval(QString helperFolder);

  // The question asked once before anything is removed.
  static QString Question();
  // Said after the removal: where the program folder, which stays, is.
  static QString KeptText(const QString& programFolder);

  // Stops and removes the user unit through the companion, and waits for it. False, with the
  // companion's words in *error, when a unit is left.
  bool RemoveServiceUnit(QString* error) const;
  // Removes the autostart entry. False when it could not be removed.
  bool RemoveAutostartEntry() const;
  // Starts the survey with no arguments, detached. False when it is missing or cannot start.
  bool StartSurvey() const;

 private:
  QString helper_folder_;
};
