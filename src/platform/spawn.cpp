/*
 * Runs other programs through posix_spawn, with standard input on /dev/null and output sent into a
 * pipe. ChildProcess owns the process id and the pipe's read end: Launch sets both, and Poll, Wait
 * and Kill reap the process and reset them to -1. A destructor that still finds a process sends it
 * SIGTERM and waits for it. RunProgram is Start followed by Wait, and StartDetached reaps its
 * child on a thread of its own.
 */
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
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

// The process environment, passed as is by default and copied by Environment.
extern char** environ;

namespace platform {

namespace {

// posix_spawn wants char* const*; the strings live as long as the call.
struct Argv {
  std::vector<QByteArray> storage;
  std::vector<char*> pointers;
  // The program path is both the executable posix_spawn runs and argv[0]; the pointer list ends
  // with nullptr, as exec requires.
  Argv(const QString& program, const QStringList& args) {
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    for (QByteArray& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// Normal exit gives its code, so exit(3) gives 3; death by a signal such as SIGKILL gives -1.
int StatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Our environment with the "NAME=value" entries of extra put in place of or beside its own.
struct Environment {
  std::vector<QByteArray> storage;
  std::vector<char*> pointers;
  explicit Environment(const QStringList& extra) {
    for (char** e = environ; *e; ++e) {
      const QByteArray entry(*e);
      // The name keeps its '=', so "LANG=" does not match "LANGUAGE=...".
      const QByteArray name = entry.left(entry.indexOf('=') + 1);
      // An inherited entry is dropped when extra has one of the same name: extra "LANG=C" replaces
      // an inherited "LANG=en_US.UTF-8".
      if (std::none_of(extra.begin(), extra.end(), [&](const QString& x) { return x.toLocal8Bit().startsWith(name); }))
        storage.push_back(entry);
    }
    for (const QString& x : extra) storage.push_back(x.toLocal8Bit());
    for (QByteArray& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// Starts program with standard input from /dev/null and, when outFd is given, standard output
// and error into it; with env, in that environment; with group, as the leader of a new process
// group. 0, or the error number.
int Spawn(const QString& program, const QStringList& args, int outFd, pid_t* pid, char* const* env = environ,
          bool group = false) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Process group 0 makes the child's group id equal its own pid, so kill(-pid) reaches it and
  // what it starts.
  if (group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 clears close-on-exec on the new descriptor, so only 1 and 2 carry the pipe into the
  // child.
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  }
  Argv argv(program, args);
  // posix_spawn returns the error number instead of setting errno.
  const int rc = ::posix_spawn(pid, argv.pointers[0], &actions, &attr, argv.pointers.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    ::kill(group_ ? -pid_ : pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Start(const QString& program, const QStringList& args, QString* error) {
  return Launch(program, args, {}, false, error);
}

bool ChildProcess::StartInGroup(const QString& program, const QStringList& args, const QStringList& environment,
                                QString* error) {
  return Launch(program, args, environment, true, error);
}

bool ChildProcess::Launch(const QString& program, const QStringList& args, const QStringList& environment, bool group,
                          QString* error) {
  // posix_spawn does not search PATH, so a bare name would not be found.
  if (!QFileInfo(program).isAbsolute()) {
    *error = QStringLiteral("%1 is not an absolute path").arg(program);
    return false;
  }
  int pipefd[2];
  // O_CLOEXEC keeps both ends out of other children this process starts.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  pid_t pid = -1;
  const Environment env(environment);
  // The write end is closed in the parent at once, so read returns 0 once the child side has
  // closed it.
  const int rc = Spawn(program, args, pipefd[1], &pid, env.pointers.data(), group);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    *error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
    return false;
  }
  // State is set only on success, so a failed launch leaves the object empty.
  pid_ = pid;
  out_ = pipefd[0];
  group_ = group;
  return true;
}

int ChildProcess::Poll(int waitMs, QByteArray* output) {
  if (pid_ <= 0) return -1;
  if (out_ >= 0) {
    pollfd p{out_, POLLIN, 0};
    // A hang-up also wakes poll; read then returns 0 and the pipe is closed.
    if (::poll(&p, 1, waitMs) > 0) {
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n > 0) {
        output->append(buf, n);
      } else if (n == 0 || errno != EINTR) {
        ::close(out_);
        out_ = -1;
      }
    }
  } else {
    ::poll(nullptr, 0, waitMs);
  }
  // Once its end of the pipe is closed it may still run; it has ended only when reaped.
  int status = 0;
  // WNOHANG returns 0 while the child runs, which gives -2.
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r != pid_) return -2;
  // What it wrote just before it ended is still in the pipe.
  while (out_ >= 0) {
    char buf[4096];
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) break;
    output->append(buf, n);
  }
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  // Cleared so the destructor does not signal a pid already reaped.
  pid_ = -1;
  return StatusOf(status);
}

void ChildProcess::Kill() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (pid_ <= 0) return;
  ::kill(group_ ? -pid_ : pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
}

int ChildProcess::Wait(int timeoutMs, QString* output) {
  if (pid_ <= 0) return -1;
  QByteArray text;
  QElapsedTimer waited;
  waited.start();
  bool timedOut = false;
  // Read until the program closes its end, so a full pipe never holds it up.
  while (out_ >= 0) {
    // The time left is recomputed each pass: with timeoutMs 60000 and 59000 ms gone, poll waits
    // 1000 ms.
    const qint64 left = timeoutMs - waited.elapsed();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // A poll timeout loops back, where left is now 0 or less and timedOut is set.
    if (r <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of file ends reading without a timeout.
    if (n <= 0) break;
    text.append(buf, n);
  }
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (timedOut) ::kill(pid_, SIGKILL);
  int status = 0;
  // The child may outlive its output, so this blocks until it exits.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  pid_ = -1;
  // Surrounding whitespace, such as a trailing newline, is trimmed.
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
  // With outFd -1 the child shares this process's output and error, and its environment.
  if (Spawn(program, args, -1, &pid) != 0) return false;
  // Reaped in the background so it leaves no zombie behind while this program goes on.
  std::thread([pid] {
    // Retries on EINTR so a signal cannot leave the child unreaped.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }).detach();
  return true;
}

// With executableDir "/usr/bin" and name "x", tries "/usr/bin/x" and then
// "/usr/libexec/hoardkeep/x", which cleanPath gives after removing "bin/..".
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
