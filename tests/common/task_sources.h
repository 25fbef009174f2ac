#pragma once
// Source lists written short in the tests: each entry is the text a row of the sources table
// holds, followed by "f" for a file or "p" for a folder entry ("folder/mask|exclude").
#include <QStringList>

#include "shared/codes.h"
#include "store/source_entry.h"
#include "store/task_record.h"

namespace hktest {

inline store::SourceList Sources(const QStringList& entries) {
  store::SourceList out;
  for (const QString& e : entries)
    out.push_back(store::SourceEntry::FromStored(e.endsWith(QLatin1Char('p')) ? SOURCE_FOLDER : SOURCE_FILE,
                                                 e.chopped(e.isEmpty() ? 0 : 1)));
  return out;
}

// The task r with these sources and additional folders (and this key, for an update).
inline TaskRecord WithSources(TaskRecord r, const QStringList& entries, const QStringList& copyFolders = {},
                              int id = 0) {
  r.sources = Sources(entries);
  r.copy_folders = copyFolders;
  if (id != 0) r.id = id;
  return r;
}

}  // namespace hktest
