// Any bytes as a dBASE table: opening and reading every field of every record never crashes.
#include <cstdlib>

#include "fuzz_input.h"

#include "platform/dbf_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = WriteFuzzInput("X.dbf", data, size);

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
