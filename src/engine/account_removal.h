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
  // Asked in the window after the removal: only a yes opens the survey, which asks for an answer.
  static QString SurveyQuestion();

  // Stops and removes the user unit through the companion (waiting for it), then the autostart
  // entry. False, with what was left and why in *error, when either stays.
  bool Remove(QString* error) const;
  // The text StartSurvey's failure is told with.
  static QString SurveyFailedText();
  // Starts the survey with no arguments, detached. False when it is missing or cannot start.
  bool StartSurvey() const;

 private:
  bool RemoveServiceUnit(QString* error) const;

  QString helper_folder_;
};
