#pragma once
// Pictures of the main window, drawn at start so they stay sharp at any scale.
#include <QIcon>
#include <QMap>
#include <QVector>

// The window's image list, by the picture codes of shared/codes.h: the program, the statuses,
// location, time, task and running task.
const QMap<int, QIcon>& ImageLists();
// Frames of the tray animation while a task runs.
const QVector<QIcon>& ImageListRunZip();

enum class ToolIcon { New, Edit, Delete, Run, Stop, StopAll, Tools, Help, Update };
QIcon ToolbarIcon(ToolIcon which);
