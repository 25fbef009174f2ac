#pragma once
// The removal rules over a destination that knows its archives only by name (a bucket, an
// additional folder): the task's archives among the names, dated by the moment their names
// carry, chosen by points like the save folder's.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "store/removal_rules.h"

// names: file names at the destination; shown names one for the log; remove takes one away
// (and says so). Returns the archives kept for a point.
std::vector<store::KeptArchive> RemoveNamedArchives(const QStringList& names, const store::DestinationRule& rule,
                                                    const std::function<QString(const QString&)>& shown,
                                                    const std::function<void(const QString&)>& remove);
