#pragma once
// Which files of a rewritable disc a run may lose when the disc has to be erased to take the new
// backup. This is the one place that decides it; the disc stage only asks.
#include <QStringList>

#include "shared/stage_ports.h"

// A file may be lost when one of folders (the task's save folder and additional folders that the
// run delivers to) holds a file of the same name, at the same path below it, and of the same
// size. A rule of which points are kept joins here.
DiscMayLose DiscLossRule(const QStringList& folders);
