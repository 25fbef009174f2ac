// Any bytes as an INI file: load, read every key, then write and read the file back.
#include <cstdlib>

#include "fuzz_input.h"

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = WriteFuzzInput("fuzz.ini", data, size);

  platform::IniFile ini(path, "windows-1251");
  if (!ini.Load()) return 0;
  const QStringList sections = ini.ReadSections();
  for (const QString& s : sections) {
    if (!ini.SectionExists(s)) std::abort();
    for (const QString& k : ini.ReadSection(s)) {
      if (!ini.ValueExists(s, k)) std::abort();
      ini.ReadInteger(s, k, 0);
      ini.ReadBool(s, k, false);
      ini.ReadString(s, k, QString());
    }
  }

  // A value written into whatever the file holds must read back after a reload.
  const QString section = sections.isEmpty() ? QStringLiteral("fuzz") : sections.first();
  ini.BeginUpdate();
  const bool wrote = ini.WriteString(section, QStringLiteral("fuzzkey"), QStringLiteral("v 1"));
  if (sections.size() > 1) ini.EraseSection(sections.last());
  if (!ini.EndUpdate()) std::abort();
  if (!wrote) return 0;
  platform::IniFile again(path, "windows-1251");
  if (!again.Load()) std::abort();
  if (again.ReadString(section, QStringLiteral("fuzzkey"), QString()) != QStringLiteral("v 1")) std::abort();
  if (sections.size() > 1 && again.SectionExists(sections.last())) std::abort();
  return 0;
}
