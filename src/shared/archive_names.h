#pragma once
// The names of a task's archives: task + "_" + yyyy-MM-dd + "_" + HH-mm-ss, "_N" when that name
// was taken, ".zip"; while being written, the partial suffix after it. The run that names an
// archive and every stage that clears a killed run's leftovers read them the same way.
#include <QDateTime>
#include <QRegularExpression>
#include <QString>

// The task name as archive names carry it: a slash cannot lead the archive into another folder.
QString ArchiveTaskName(const QString& task);
// The task part of an archive's file name; empty when the name is not one of an archive.
QString TaskOfArchiveName(const QString& fileName);
// The moment of the run an archive's name (or path) carries; invalid when it carries none.
QDateTime ArchiveNameTime(const QString& fileName);
// This task's half-written archives and copies, and nothing else ("Docs" never "Docs_old_…").
QRegularExpression PartialArchivePattern(const QString& task);
