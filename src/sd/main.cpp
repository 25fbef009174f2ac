// _sd: the companion that takes the background service away. Started without arguments when
// service mode is switched off; it disables the user unit, removes it and reloads the user
// manager, so the service does not come back at the next login.
#include <QCoreApplication>
#include <cstdio>

#include "platform/service_unit.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList log;
  const bool removed = platform::RemoveServiceUnit(platform::FindSystemctl(), &log);
  for (const QString& line : log) std::fprintf(stderr, "_sd: %s\n", line.toLocal8Bit().constData());
  return removed ? 0 : 1;
}
