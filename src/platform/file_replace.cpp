/*
 * Replaces small files whole and clears what interrupted replacements left. ReplaceFileContents
 * writes the bytes into a mkostemp file beside the target, sets its mode and, where allowed, the
 * old owner, flushes it, renames it over the target and flushes the folder.
 * RemoveLeftoverReplacements finds such temporaries by name and deletes them.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

bool ReplaceFileContents(const QString& path, const QByteArray& data, unsigned mode, QString* error) {
  auto fail = [&](const QString& what, int err) {
    if (error) *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
    return false;
  };
  const QByteArray target = QFile::encodeName(path);
  // mkostemp turns the six X into letters or digits, the pattern RemoveLeftoverReplacements
  // matches; being in the same folder keeps the rename within one file system.
  QByteArray temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(QStringLiteral("cannot create a file beside %1").arg(path), errno);
  // A failed fchmod leaves err set, so the write loop never runs and the temporary file is removed
  // below.
  int err = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
  struct stat st {};
  if (::stat(target.constData(), &st) == 0 && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Keep the owner when we may (running as root); otherwise the file becomes ours.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {}
  }
  // EINTR retries, a short write advances done, and a zero-byte write counts as EIO so the loop
  // cannot spin.
  for (qsizetype done = 0; done < data.size() && !err;) {
    const ssize_t w = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0)
      err = errno;
    else if (w == 0)
      err = EIO;
    else
      done += w;
  }
  // A full disk may only show when the data is flushed.
  if (!err && ::fsync(fd) != 0) err = errno;
  // close may report a deferred write error, so it counts unless an error is already recorded.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.constData(), target.constData()) != 0) err = errno;
  if (err) {
    ::unlink(temp.constData());
    return fail(QStringLiteral("cannot write %1").arg(path), err);
  }
  // Flushing the folder makes the new name survive a crash; a folder that cannot be opened is
  // passed over.
  const int dir =
      ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void RemoveLeftoverReplacements(const QStringList& paths) {
  // One listing per folder: the files are usually side by side.
  QMap<QString, QStringList> namesByFolder;
  for (const QString& path : paths) {
    const QFileInfo file(path);
    namesByFolder[file.absolutePath()] << file.fileName();
  }
  for (auto folder = namesByFolder.cbegin(); folder != namesByFolder.cend(); ++folder) {
    QStringList filters;
    // Each ? matches one character, so a filter takes the name, a dot and exactly six characters.
    for (const QString& name : folder.value()) filters << name + QStringLiteral(".??????");
    const QDir dir(folder.key());
    for (const QString& entry : dir.entryList(filters, QDir::Files | QDir::Hidden)) {
      const QStringView suffix = QStringView(entry).right(6);
      // Only ASCII letters and digits pass: events.log.a1B2c3 qualifies, events.log.tmp-01 does
      // not.
      const bool made = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
        return c.unicode() < 128 && c.isLetterOrNumber();  // mkstemp's letters and digits
      });
      // chopped(7) drops the dot and six characters; what remains must equal one of the given
      // names exactly.
      if (made && folder.value().contains(entry.chopped(7))) QFile::remove(dir.filePath(entry));
    }
  }
}

}  // namespace platform
