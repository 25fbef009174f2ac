/*
 * Defines the column layouts of the four dBASE tables and the task-table columns that older tables
 * may lack, and creates whichever tables a program folder is missing. SeedTables builds each
 * absent table from Columns, limits its permissions to the owner and, for the task table only,
 * appends the counter row that holds the next key.
 */
#include "store/schema.h"

#include <QDir>
#include <QFile>

#include "shared/codes.h"

namespace store {
namespace {

using platform::FieldDef;
using platform::FieldKind;

// Integer columns are four wide unless given a width; the ID and key columns pass 11.
FieldDef I(const char* n, int w = 4) { return {QString::fromLatin1(n), FieldKind::Integer, w}; }
FieldDef T(const char* n, int w) { return {QString::fromLatin1(n), FieldKind::Text, w}; }

}  // namespace

const char* TableName(Table t) {
  static const char* names[] = {"BDZ", "LST", "HSTF", "FLDC"};
  // Indexed by the Table value, so t must be one of the four tables; kTableCount itself has no
  // name.
  return names[t];
}

const std::vector<FieldDef>& Columns(Table t) {
  static const std::vector<FieldDef> bdz = {
      I("ID", 11),        T("NAME_ZAD", 120),   I("TYPE_ZAD"),        I("STATUS"),         T("DATE_ZAD", 40),
      T("TIME_ZAD", 40),  T("MESTO", 254),      I("TAG_FIL"),         T("PASSWD", 124),    I("PORT_FTP", 11),
      T("LOGIN_FTP", 84), T("PASSWD_FTP", 104), T("DIRECT_FTP", 224), I("HDD_SAVE"),       I("FTP_SAVE"),
      I("CD_SAVE"),       I("LAN_SAVE"),        T("ADRES_FTP", 204),  I("SET_ARCH"),       I("TYPE_ARCH"),
      T("DEV_BURN", 254), I("MULT_SESS"),       I("TYP_DEL_AR"),      T("WDD_ARCH", 60),   I("COMPRESS"),
      I("MIRROR"),        I("ONLY_READ"),       I("HIDDEN"),          I("SYSTEM"),         T("NO_COMPRES", 254),
      I("AUTO_DEL"),      I("COLOR_CUB"),       I("CATCH_UP", 1),     I("ZIP_AES", 1),     I("FULL_EVERY", 4),
      I("STALE_DAYS", 4), I("CHECK_COPY", 1),   T("CMD_BEFORE", 254), T("CMD_AFTER", 254), I("CMD_LIMIT", 6),
      I("CMD_NEED", 1),   I("SPEED_KB", 8),     I("WAIT_POWER", 1)};
  static const std::vector<FieldDef> lst = {T("NAME_FILES", 254), I("ID_ZAD", 11), I("FLS_FILES")};
  // A date column keeps a task's history in date order.
  static const std::vector<FieldDef> hstf = {
      I("ID", 11), T("NAME_FILES", 254), {QStringLiteral("DT_RUN"), FieldKind::Date, 8}, I("FLAGS"), I("ID_TASK", 11)};
  static const std::vector<FieldDef> fldc = {T("FOLD_COPY", 254), I("ID_TASK", 11)};
  // Listed in the order of the Table enumerators, so all[t] is the layout of table t.
  static const std::vector<FieldDef>* all[] = {&bdz, &lst, &hstf, &fldc};
  return *all[t];
}

// The same definitions as the last eleven columns of Columns(kBDZ), with the same widths; a change
// to one list has to be made in the other.
const std::vector<FieldDef>& OptionalColumns(Table t) {
  static const std::vector<FieldDef> bdz = {I("CATCH_UP", 1),    I("ZIP_AES", 1),    I("FULL_EVERY", 4),
                                            I("STALE_DAYS", 4),  I("CHECK_COPY", 1), T("CMD_BEFORE", 254),
                                            T("CMD_AFTER", 254), I("CMD_LIMIT", 6),  I("CMD_NEED", 1),
                                            I("SPEED_KB", 8),    I("WAIT_POWER", 1)};
  static const std::vector<FieldDef> none;
  // The other three tables have no optional columns, so they get the shared empty list.
  return t == kBDZ ? bdz : none;
}

bool AnyTable(const QString& dir) {
  // Stops at the first table FindTableFile finds in dir.
  for (int t = 0; t < kTableCount; ++t)
    if (!platform::DbfTable::FindTableFile(dir, QString::fromLatin1(TableName(static_cast<Table>(t)))).isEmpty())
      return true;
  return false;
}

bool SeedTables(const QString& dir, QString* error, QStringList* created) {
  for (int t = 0; t < kTableCount; ++t) {
    const QString base = QString::fromLatin1(TableName(static_cast<Table>(t)));
    // A table FindTableFile already finds is left as it is, even when its columns differ from
    // Columns.
    if (!platform::DbfTable::FindTableFile(dir, base).isEmpty()) continue;
    const QString path = QDir(dir).filePath(base + QStringLiteral(".dbf"));
    // A failure returns at once: tables created earlier in this loop stay in dir, and later ones
    // are not made.
    if (!platform::DbfTable::Create(path, Columns(static_cast<Table>(t)), error)) return false;
    if (created) *created << base;
    // The task table holds passwords: owner only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Only the task table gets a counter row: ID 1 with TYPE_ZAD set to SCHEDULE_COUNTER_ROW. The
    // first task inserted therefore gets key 1, and the counter becomes 2.
    if (t != kBDZ) continue;
    platform::DbfTable table;
    if (!table.Open(path, true, error)) return false;
    const int rec = table.AppendRecord(error);
    if (rec < 0 || !table.WriteInt(rec, table.FieldIndex(QStringLiteral("ID")), 1, error) ||
        !table.WriteInt(rec, table.FieldIndex(QStringLiteral("TYPE_ZAD")), SCHEDULE_COUNTER_ROW, error))
      return false;
    table.Close();
  }
  return true;
}

}  // namespace store
