#pragma once
// A note in the program folder that a task's run is under way, written when the run begins and
// removed when it has ended. Found at start-up, it tells of a run the program never finished
// (killed, or the computer went down).
#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

class RunMarker {
 public:
  struct Run {
    int task_id = 0;
    QString task_name;
    QDateTime started;
  };

  explicit RunMarker(QString path) : path_(std::move(path)) {}
  const QString& Path() const { return path_; }

  // False with *error set when the note cannot be written; the run goes on regardless.
  bool Begin(const Run& run, QString* error = nullptr);
  void End();
  // The run a previous process left unfinished, if any; reading does not remove the note.
  std::optional<Run> Unfinished() const;

 private:
  QString path_;
};
