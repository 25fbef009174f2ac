#include "platform/table_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The journal folder holds "<n>.copy" for every saved file and, once those are on disk,
// "manifest": its presence is what makes the journal valid. It is written under a temporary
// name and renamed, so it is either complete or absent.
const char kManifest[] = "manifest";
const char kManifestTmp[] = "manifest.tmp";
const char kManifestRefused[] = "manifest.refused";
const char kManifestHead[] = "hoardkeep table journal 1";
const char kRestoreSuffix[] = ".hk-restore";

struct Entry {
  QString path;
  bool present = false;
  qint64 size = 0;
};

QByteArray Local(const QString& path) { return QFile::encodeName(path); }

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString CopyName(const QString& dir, int index) { return QStringLiteral("%1/%2.copy").arg(dir).arg(index); }

bool SyncFolder(const QString& dir) {
  const int fd = ::open(Local(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteAllFd(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Copies src to dst (replacing it) with src's permissions, synced to disk. *size gets the
// number of bytes copied. Neither is followed when it is a link: a planted link must not make
// us read or write some other file. A saved copy (savedCopy) is one we made: a file with one
// name only, so a hard link to another file is refused too.
bool CopySynced(const QString& src, const QString& dst, qint64* size, QString* error, bool savedCopy = false) {
  auto fail = [&](const QString& what, int err) {
    if (error) *error = QStringLiteral("%1: %2").arg(what, ErrnoText(err));
    return false;
  };
  const int in = ::open(Local(src).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return fail(QStringLiteral("cannot read %1").arg(src), errno);
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || (savedCopy && st.st_nlink != 1)) {
    const int err = errno ? errno : EINVAL;
    ::close(in);
    if (!S_ISREG(st.st_mode) || (savedCopy && st.st_nlink != 1)) {
      if (error) *error = QStringLiteral("%1 is not a file this program wrote").arg(src);
      return false;
    }
    return fail(QStringLiteral("cannot read %1").arg(src), err);
  }
  if (::unlink(Local(dst).constData()) != 0 && errno != ENOENT) {
    const int err = errno;
    ::close(in);
    return fail(QStringLiteral("cannot write %1").arg(dst), err);
  }
  const int out = ::open(Local(dst).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(QStringLiteral("cannot write %1").arg(dst), err);
  }
  qint64 total = 0;
  int err = 0;
  QString what = QStringLiteral("cannot write %1").arg(dst);
  std::vector<char> buf(256 * 1024);
  for (;;) {
    const ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      err = errno;
      what = QStringLiteral("cannot read %1").arg(src);
      break;
    }
    if (r == 0) break;
    if (!WriteAllFd(out, buf.data(), size_t(r))) {
      err = errno ? errno : EIO;
      break;
    }
    total += r;
  }
  if (!err && fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (!err && fsync(out) != 0) err = errno;
  if (::close(out) != 0 && !err) err = errno;
  ::close(in);
  if (err) return fail(what, err);
  if (size) *size = total;
  return true;
}

bool RemoveFile(const QString& path, QString* error) {
  if (::unlink(Local(path).constData()) == 0 || errno == ENOENT) return true;
  if (error) *error = QStringLiteral("cannot remove %1: %2").arg(path, ErrnoText(errno));
  return false;
}

bool Exists(const QString& path) {
  struct stat st {};
  return ::lstat(Local(path).constData(), &st) == 0;
}

QByteArray Serialize(const std::vector<Entry>& entries) {
  QByteArray out = kManifestHead;
  out += '\n';
  for (const Entry& e : entries) {
    if (e.present)
      out += "present " + QByteArray::number(e.size) + ' ' + Local(e.path) + '\n';
    else
      out += "absent " + Local(e.path) + '\n';
  }
  return out;
}

bool Parse(const QByteArray& text, std::vector<Entry>* entries) {
  QList<QByteArray> lines = text.split('\n');
  if (lines.isEmpty() || lines.front() != kManifestHead) return false;
  if (!lines.back().isEmpty()) return false;  // every line ends in a newline; anything else is cut
  lines.removeFirst();
  lines.removeLast();
  for (const QByteArray& line : std::as_const(lines)) {
    Entry e;
    if (line.startsWith("present ")) {
      const int space = line.indexOf(' ', 8);
      if (space < 0) return false;
      bool ok = false;
      e.size = line.mid(8, space - 8).toLongLong(&ok);
      if (!ok || e.size < 0) return false;
      e.present = true;
      e.path = QFile::decodeName(line.mid(space + 1));
    } else if (line.startsWith("absent ")) {
      e.path = QFile::decodeName(line.mid(7));
    } else {
      return false;
    }
    if (!QDir::isAbsolutePath(e.path)) return false;
    entries->push_back(std::move(e));
  }
  return true;
}

// Removes what an unfinished Begin or a finished Commit/Rollback leaves behind; never the
// manifest itself.
void RemoveLeftovers(const QString& dir) {
  const QStringList names =
      QDir(dir).entryList({QStringLiteral("*.copy"), QString::fromLatin1(kManifestTmp)}, QDir::Files | QDir::Hidden);
  for (const QString& n : names) RemoveFile(dir + QLatin1Char('/') + n, nullptr);
  if (!names.isEmpty()) SyncFolder(dir);
}

// Puts one saved copy back over its table, atomically.
bool Restore(const QString& copy, const Entry& e, QString* error) {
  struct stat st {};
  if (::lstat(Local(copy).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != e.size) {
    if (error) *error = QStringLiteral("the saved copy of %1 is missing or damaged").arg(e.path);
    return false;
  }
  const QString tmp = e.path + QLatin1String(kRestoreSuffix);
  if (!CopySynced(copy, tmp, nullptr, error, true)) {
    RemoveFile(tmp, nullptr);
    return false;
  }
  if (::rename(Local(tmp).constData(), Local(e.path).constData()) != 0) {
    if (error) *error = QStringLiteral("cannot restore %1: %2").arg(e.path, ErrnoText(errno));
    RemoveFile(tmp, nullptr);
    return false;
  }
  SyncFolder(QFileInfo(e.path).absolutePath());
  return true;
}

}  // namespace

TableJournal::TableJournal(QString journalDir, QStringList tableNames)
    : dir_(QDir::cleanPath(QFileInfo(journalDir).absoluteFilePath())), names_(std::move(tableNames)) {}

QString TableJournal::Refusal(const QString& path) const {
  // A path that is not in its plain form may pass through a link ("sub/../BDZ.DBF").
  if (path != QDir::cleanPath(path) || !QDir::isAbsolutePath(path)) return QStringLiteral("not a plain path");
  const QFileInfo info(path);
  if (info.path() != QFileInfo(dir_).path()) return QStringLiteral("not in the folder of the tables");
  const QString suffix = info.suffix().toLower();
  bool named = suffix == QLatin1String("dbf") || suffix == QLatin1String("cpg");
  named = named && names_.contains(info.completeBaseName(), Qt::CaseInsensitive);
  if (!named) return QStringLiteral("not a table");
  struct stat st {};
  if (::lstat(Local(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return QStringLiteral("not a plain file");
  return {};
}

bool TableJournal::Begin(const QStringList& files, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (active_) return fail(QStringLiteral("a change is already in progress"));
  struct stat dirSt {};
  if (::lstat(Local(dir_).constData(), &dirSt) == 0 && !S_ISDIR(dirSt.st_mode))
    return fail(QStringLiteral("the journal %1 is not a folder").arg(dir_));
  if (!QFileInfo(dir_).isDir()) {
    if (!QDir().mkpath(dir_)) return fail(QStringLiteral("cannot create the folder %1").arg(dir_));
    SyncFolder(QFileInfo(dir_).absolutePath());
  }
  // A valid journal from an interrupted change must be recovered, never overwritten.
  if (Exists(dir_ + QLatin1Char('/') + QLatin1String(kManifest)))
    return fail(QStringLiteral("an interrupted change in %1 has not been recovered").arg(dir_));
  RemoveLeftovers(dir_);

  std::vector<Entry> entries;
  for (const QString& f : files) {
    Entry e;
    e.path = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
    if (e.path.contains(QLatin1Char('\n'))) return fail(QStringLiteral("unusable file name %1").arg(f));
    const QString refusal = Refusal(e.path);
    if (!refusal.isEmpty()) return fail(QStringLiteral("%1 cannot be journalled: %2").arg(e.path, refusal));
    bool seen = false;
    for (const Entry& other : entries) seen = seen || other.path == e.path;
    if (!seen) entries.push_back(std::move(e));
  }

  auto abandon = [&](const QString& why) {
    RemoveLeftovers(dir_);
    return fail(why);
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    struct stat st {};
    if (::stat(Local(e.path).constData(), &st) != 0) {
      if (errno != ENOENT) return abandon(QStringLiteral("cannot read %1: %2").arg(e.path, ErrnoText(errno)));
      continue;  // absent: removed again on rollback
    }
    if (!S_ISREG(st.st_mode)) return abandon(QStringLiteral("%1 is not a regular file").arg(e.path));
    QString why;
    if (!CopySynced(e.path, CopyName(dir_, int(i)), &e.size, &why)) return abandon(why);
    e.present = true;
  }

  const QString tmp = dir_ + QLatin1Char('/') + QLatin1String(kManifestTmp);
  const QByteArray manifest = Serialize(entries);
  const int fd = ::open(Local(tmp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return abandon(QStringLiteral("cannot write %1: %2").arg(tmp, ErrnoText(errno)));
  const bool written = WriteAllFd(fd, manifest.constData(), size_t(manifest.size())) && fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!written) return abandon(QStringLiteral("cannot write %1: %2").arg(tmp, ErrnoText(err)));
  // The copies must be durable before the journal counts as valid.
  if (!SyncFolder(dir_)) return abandon(QStringLiteral("cannot sync the folder %1").arg(dir_));
  if (::rename(Local(tmp).constData(), Local(dir_ + QLatin1Char('/') + QLatin1String(kManifest)).constData()) != 0)
    return abandon(QStringLiteral("cannot write the journal in %1: %2").arg(dir_, ErrnoText(errno)));
  if (!SyncFolder(dir_)) {
    const QString why = QStringLiteral("cannot sync the folder %1").arg(dir_);
    RemoveFile(dir_ + QLatin1Char('/') + QLatin1String(kManifest), nullptr);
    return abandon(why);
  }
  active_ = true;
  return true;
}

bool TableJournal::Commit(QString* error) {
  if (!active_) {
    if (error) *error = QStringLiteral("no change is in progress");
    return false;
  }
  // Once the manifest is gone the change stands, whatever happens to the copies.
  if (!RemoveFile(dir_ + QLatin1Char('/') + QLatin1String(kManifest), error)) return false;
  SyncFolder(dir_);
  active_ = false;
  RemoveLeftovers(dir_);
  return true;
}

namespace {

// Reads the manifest, never through a link. false with *err = ENOENT when there is none.
bool ReadManifest(const QString& path, QByteArray* text, struct stat* st, int* err) {
  const int fd = ::open(Local(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  bool ok = fstat(fd, st) == 0 && S_ISREG(st->st_mode);
  *err = ok ? 0 : EINVAL;
  std::vector<char> buf(64 * 1024);
  for (ssize_t r = 0; ok;) {
    r = ::read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      *err = ok ? 0 : errno;
      break;
    }
    text->append(buf.data(), r);
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool TableJournal::Rollback(QString* error) { return Undo(error, nullptr); }

bool TableJournal::Undo(QString* error, QStringList* done) {
  const QString manifestPath = dir_ + QLatin1Char('/') + QLatin1String(kManifest);
  QByteArray text;
  struct stat st {};
  int err = 0;
  if (!ReadManifest(manifestPath, &text, &st, &err)) {
    if (error) {
      if (err == ENOENT)
        *error = active_ ? QStringLiteral("the journal in %1 has disappeared").arg(dir_)
                         : QStringLiteral("no change to roll back in %1").arg(dir_);
      else
        *error = QStringLiteral("the journal in %1 is damaged").arg(dir_);
    }
    return false;
  }
  std::vector<Entry> entries;
  if (!Parse(text, &entries)) {
    if (error) *error = QStringLiteral("the journal in %1 is damaged").arg(dir_);
    return false;
  }
  // This program only ever journals its tables: a manifest naming anything else was planted or
  // damaged. Nothing of it is acted on; it is set aside so that it neither blocks the store nor
  // gets acted on later.
  QStringList refused;
  for (const Entry& e : entries) {
    const QString why = Refusal(e.path);
    if (!why.isEmpty()) refused << QStringLiteral("%1 (%2)").arg(e.path, why);
  }
  if (!refused.isEmpty()) {
    const QString aside = dir_ + QLatin1Char('/') + QLatin1String(kManifestRefused);
    if (::rename(Local(manifestPath).constData(), Local(aside).constData()) != 0) {
      if (error) *error = QStringLiteral("cannot set aside %1: %2").arg(manifestPath, ErrnoText(errno));
      return false;
    }
    SyncFolder(dir_);
    active_ = false;
    RemoveLeftovers(dir_);
    if (done)
      *done << QStringLiteral(
                   "Refused the table journal in %1: it names files that are no tables of this folder: %2. "
                   "Nothing was restored; the journal was set aside as %3")
                   .arg(dir_, refused.join(QStringLiteral(", ")), aside);
    return true;
  }

  // Every step can be repeated: the copies stay until the manifest is gone, so a rollback
  // cut short is simply done again by the next Recover.
  QStringList steps;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.present) {
      if (!Restore(CopyName(dir_, int(i)), e, error)) return false;
      steps << QStringLiteral("%1 restored").arg(QFileInfo(e.path).fileName());
    } else {
      if (!RemoveFile(e.path, error)) return false;
      SyncFolder(QFileInfo(e.path).absolutePath());
      steps << QStringLiteral("%1 removed").arg(QFileInfo(e.path).fileName());
    }
  }
  if (!RemoveFile(manifestPath, error)) return false;
  SyncFolder(dir_);
  active_ = false;
  RemoveLeftovers(dir_);
  if (done)
    *done << QStringLiteral("An interrupted change of the tables in %1 was undone: %2")
                 .arg(QFileInfo(dir_).path(), steps.join(QStringLiteral(", ")));
  return true;
}

bool TableJournal::ImageOf(const QString& file, QString* source, QByteArray* state, QString* error) const {
  const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  *source = path;
  state->clear();
  const QString manifestPath = dir_ + QLatin1Char('/') + QLatin1String(kManifest);
  // The manifest of every change is a new file: its inode and time tell one change from the next
  // even when both name the same tables.
  struct stat st {};
  QByteArray text;
  int err = 0;
  const bool ok = ReadManifest(manifestPath, &text, &st, &err);
  if (!ok && (err == ENOENT || err == ENOTDIR)) return true;  // no change in progress
  std::vector<Entry> entries;
  if (!ok || !Parse(text, &entries)) {
    if (error) *error = QStringLiteral("the journal in %1 is damaged").arg(dir_);
    return false;
  }
  *state = QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + '\n' + text;
  // A journal that is not ours holds no image of the tables (the next recovery sets it aside).
  for (const Entry& e : entries)
    if (!Refusal(e.path).isEmpty()) return true;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].path != path) continue;
    *source = entries[i].present ? CopyName(dir_, int(i)) : QString();
    break;
  }
  return true;
}

bool TableJournal::Recover(QString* error, QStringList* done) {
  struct stat st {};
  if (::lstat(Local(dir_).constData(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    // We only ever make a folder here; a link would make every change write, and every recovery
    // read and remove, files elsewhere. The link itself goes, not what it points to.
    if (!RemoveFile(dir_, error)) return false;
    if (done) *done << QStringLiteral("Refused the table journal %1: it is a link; the link was removed").arg(dir_);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  if (Exists(dir_ + QLatin1Char('/') + QLatin1String(kManifest))) return Undo(error, done);
  // Begin never finished: the tables were not touched yet.
  RemoveLeftovers(dir_);
  active_ = false;
  return true;
}

}  // namespace platform
