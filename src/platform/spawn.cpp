#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// posix_spawn wants char* const*; the strings live as long as the call.
struct Argv {
  std::vector<QByteArray> storage;
  std::vector<char*> pointers;
  Argv(const QString& program, const QStringList& args) {
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    for (QByteArray& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Starts program with standard input from /dev/null and, when outFd is given, standard output
// and error into it. 0, or the error number.
int Spawn(const QString& program, const QStringList& args, int outFd, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  }
  Argv argv(program, args);
  const int rc = ::posix_spawn(pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Start(const QString& program, const QStringList& args, QString* error) {
  if (!QFileInfo(program).isAbsolute()) {
    *error = QStringLiteral("%1 is not an absolute path").arg(program);
    return false;
  }
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  pid_t pid = -1;
  const int rc = Spawn(program, args, pipefd[1], &pid);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    *error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
    return false;
  }
  pid_ = pid;
  out_ = pipefd[0];
  return true;
}

int ChildProcess::Wait(int timeoutMs, QString* output) {
  if (pid_ <= 0) return -1;
  QByteArray text;
  QElapsedTimer waited;
  waited.start();
  bool timedOut = false;
  // Read until the program closes its end, so a full pipe never holds it up.
  while (out_ >= 0) {
    const qint64 left = timeoutMs - waited.elapsed();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, n);
  }
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (timedOut) ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
  if (output) *output = QString::fromLocal8Bit(text).trimmed();
  return timedOut ? -1 : StatusOf(status);
}

int RunProgram(const QString& program, const QStringList& args, int timeoutMs, QString* output) {
  ChildProcess child;
  QString error;
  if (!child.Start(program, args, &error)) {
    if (output) *output = error;
    return -1;
  }
  return child.Wait(timeoutMs, output);
}

bool StartDetached(const QString& program, const QStringList& args) {
  if (!QFileInfo(program).isAbsolute()) return false;
  pid_t pid = -1;
  if (Spawn(program, args, -1, &pid) != 0) return false;
  // Reaped in the background so it leaves no zombie behind while this program goes on.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }).detach();
  return true;
}

QString HelperProgram(const QString& executableDir, const QString& name) {
  const QDir dir(executableDir);
  for (const QString& candidate :
       {dir.absoluteFilePath(name), dir.absoluteFilePath(QStringLiteral("../libexec/hoardkeep/") + name)}) {
    const QFileInfo info(QDir::cleanPath(candidate));
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
  }
  return {};
}

}  // namespace platform
