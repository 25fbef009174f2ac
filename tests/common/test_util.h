#pragma once
// Small helpers every test program shares: folders, files, variables, outside tools, test bytes
// and log texts.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace hktest {

// A fresh folder for one test, removed afterwards. Path() ends without "/".
class TempDir {
 public:
  TempDir();
  QString Path() const { return dir_.path(); }
  QString File(const QString& name) const { return dir_.path() + "/" + name; }

 private:
  QTemporaryDir dir_;
};

// Sets (or, with a null value, unsets) an environment variable for one scope.
struct EnvGuard {
  QByteArray name, old;
  bool had;
  EnvGuard(const char* n, const QString& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
    if (value.isNull())
      qunsetenv(n);
    else
      qputenv(n, value.toLocal8Bit());
  }
  ~EnvGuard() {
    if (had)
      qputenv(name.constData(), old);
    else
      qunsetenv(name.constData());
  }
};

QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);
// The restore index every task run adds to its archive; tests of what a run packs leave it out.
inline const QString kRestoreIndexName = QStringLiteral("hoardkeep-restore-index.txt");

// Runs an outside tool (an independent reader): its exit code, -1 when it crashed or hung, and
// what it printed on both channels in *out.
int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr);

// Bytes that do not compress and differ from chunk to chunk, the same for the same seed: a chunk
// written twice or at the wrong offset shows.
QByteArray Noise(qsizetype size, quint32 seed = 0);

// The text of a log line without its "[date time] -> " stamp; a line without one as it is.
QString LogText(const QString& line);
QStringList LogTexts(const QStringList& lines);

// Acts once cond holds, from a thread of its own, as a user pressing a button while a run works
// on its worker: cond is looked at every few milliseconds until it holds or the helper goes.
class ActWhen {
 public:
  ActWhen(std::function<bool()> cond, std::function<void()> act)
      : thread_([this, cond = std::move(cond), act = std::move(act)] {
          while (!done_) {
            if (cond()) {
              act();
              acted_ = true;
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~ActWhen() { Join(); }
  // Waits for the helper to act or give up.
  void Join() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Acted() const { return acted_; }

 private:
  std::atomic<bool> done_{false}, acted_{false};
  std::thread thread_;
};

}  // namespace hktest

#include <ostream>
// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
