#pragma once
// The four task tables: their columns, and a fresh set for a new program folder.
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/dbf_table.h"

// The file types stored without compression unless a task names its own.
inline const QString kDefaultNoCompress =
    QStringLiteral("avi,mpg,vob,wmv,mkv,mp4,flv,mp3,wav,bmp,tif,jpg,jpeg,pcx,gif,png,zip,rar");

namespace store {

enum Table { kBDZ = 0, kLST, kHSTF, kFLDC, kTableCount };

const char* TableName(Table t);
// Columns of the tables this program creates. Text widths are bytes of UTF-8, wide enough for
// the lengths the editor admits in any script.
const std::vector<platform::FieldDef>& Columns(Table t);
// The columns of Columns(t) that tables written before them lack: such a table reads them as 0,
// and the first save that stores anything else in one adds it.
const std::vector<platform::FieldDef>& OptionalColumns(Table t);

// True when dir holds any of the four tables.
bool AnyTable(const QString& dir);
// Creates whichever of the four tables is missing in dir (the task table with its counter row,
// next key 1); created (when given) receives the names of those it made. False with a message
// when a table cannot be created.
bool SeedTables(const QString& dir, QString* error, QStringList* created = nullptr);

}  // namespace store
