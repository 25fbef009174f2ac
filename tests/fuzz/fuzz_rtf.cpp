// Any bytes through the RTF reader: no crash, no hang, no unbounded memory.
#include <cstddef>
#include <cstdint>

#include "platform/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QStringList lines;
  platform::RtfRead(bytes, &lines);
  return 0;
}
