#pragma once
// The four task tables: their columns, and a fresh set for a new program folder.
#include <QString>
#include <vector>

#include "platform/dbf_table.h"

namespace store {

enum Table { kBDZ = 0, kLST, kHSTF, kFLDC, kTableCount };

const char* TableName(Table t);
// Columns of the tables this program creates. Text widths are bytes of UTF-8, wide enough for
// the lengths the editor admits in any script.
const std::vector<platform::FieldDef>& Columns(Table t);

// Creates whichever of the four tables is missing in dir (the task table with its counter row,
// next key 1). False with a message when a table cannot be created.
bool SeedTables(const QString& dir, QString* error);

}  // namespace store
