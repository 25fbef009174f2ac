// Any bytes as a dBASE table: opening and reading every field of every record never crashes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dbf_table.h"

namespace {

const QString& FilePath() {
  static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/hkfuzz-XXXXXX")
                                                     : QDir::tempPath() + "/hkfuzz-XXXXXX");
  static const QString path = dir.path() + "/X.dbf";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString& path = FilePath();
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }

  platform::DbfTable table;
  QString error;
  if (!table.Open(path, false, &error)) return 0;
  table.CodePage();
  const int fields = table.FieldCount();
  for (int f = 0; f < fields; ++f) {
    table.Field(f);
    table.FieldIndex(table.Field(f).name);
  }
  const int records = table.RecordCount();
  for (int r = 0; r < records; ++r) {
    table.IsDeleted(r);
    for (int f = 0; f < fields; ++f) {
      table.IsNull(r, f);
      table.ReadText(r, f);
      table.ReadInt(r, f);
      table.ReadDate(r, f);
    }
  }
  table.Close();
  return 0;
}
