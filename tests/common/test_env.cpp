// Every test program runs in its own environment: fixed regional formats, and XDG folders in a
// private temporary folder, so no test touches the real autostart, systemd or cache folders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

struct TestEnvironment {
  QTemporaryDir root{QDir::tempPath() + "/hkenv-XXXXXX"};
  TestEnvironment() {
    setenv("HOARDKEEP_SHORT_DATE", "dd.MM.yyyy", 1);
    setenv("HOARDKEEP_LONG_TIME", "HH:mm:ss", 1);
    setenv("HOARDKEEP_POWEROFF_COMMAND", "/bin/true", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const QString dir = root.path() + "/" + var;
      QDir().mkpath(dir);
      QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      setenv(var, dir.toLocal8Bit().constData(), 1);
    }
    unsetenv("HOARDKEEP_HOME");
    unsetenv("HOARDKEEP_EXTRA_DRIVES");  // no test burns to a drive it did not name
    // No test reaches the desktop's bus or the real logind: tests that need them start their own.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("HOARDKEEP_LOGIND_BUS", "session", 1);
  }
};

TestEnvironment g_env;

}  // namespace
