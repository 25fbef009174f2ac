#pragma once
// One running copy per user: an exclusive lock held for the life of the process, plus a look
// at the running processes for copies of the same executable that hold no lock.
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // Takes the lock "hoardkeep.lock" in $XDG_RUNTIME_DIR (else fallbackDir). False when another
  // process holds it.
  bool Acquire(const QString& fallbackDir);

 private:
  int fd_ = -1;
};

// How many running processes have an executable whose base name, upper-cased, equals
// upperName (this process included). A process whose command line (arguments after the
// program name) ignore accepts is left out.
int CountProcessesNamed(const QString& upperName, const std::function<bool(const QStringList&)>& ignore = {});

// How many running processes of the same kind started before this one (by start time, then
// process id). Two copies starting at once agree on which came first, so the later one steps
// back and the earlier one is not stopped by a copy that is on its way out.
int CountEarlierProcessesNamed(const QString& upperName, const std::function<bool(const QStringList&)>& ignore = {});

// Upper-cased base name of this process's executable.
QString OwnExecutableNameUpper();

}  // namespace platform
