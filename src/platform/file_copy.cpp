#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/paths.h"

namespace platform {

int CopyErrorCode(int err, CopySide side) {
  switch (err) {
    case ENOENT: return side == CopySide::Source ? kCopyFileNotFound : kCopyPathNotFound;
    case ENOTDIR:
      // A part of the path that is not a folder: Windows says the path is not found, on either end.
      return kCopyPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kCopyAccessDenied;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return kCopyNotReady;
    case EBUSY:
    case ETXTBSY: return kCopySharingViolation;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN: return kCopyBadNetPath;
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET: return kCopyNetNameDeleted;
    case ENONET: return kCopyBadNetName;
    case EIO: return kCopyFileInvalid;
    default: return kCopyAborted;
  }
}

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // close() is where some network file systems report a failed write.
  int Close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

struct Failure {
  int err = 0;
  CopySide side = CopySide::Destination;
};

// copy_file_range refuses these for file-system pairs or kinds it cannot handle; reads and
// writes still can.
bool KernelCopyUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP || err == EBADF;
}

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

class Copier {
 public:
  Copier(int in, int out, bool kernel) : in_(in), out_(out), kernel_(kernel) {}

  // Copies up to want bytes at offset; fewer only at the end of the source.
  std::int64_t Chunk(std::int64_t offset, std::int64_t want, Failure* failure) {
    std::int64_t got = 0;
    while (got < want) {
      const std::int64_t n =
          kernel_ ? KernelCopy(offset + got, want - got, failure) : ReadWrite(offset + got, want - got, failure);
      if (failure->err) return got;
      if (n == 0) {
        // Some file systems answer 0 before the real end; a read tells for sure.
        if (!kernel_) break;
        kernel_ = false;
        continue;
      }
      got += n;
    }
    return got;
  }

 private:
  std::int64_t KernelCopy(std::int64_t offset, std::int64_t want, Failure* failure) {
    for (;;) {
      loff_t inOff = offset, outOff = offset;
      const ssize_t n = ::copy_file_range(in_, &inOff, out_, &outOff, static_cast<std::size_t>(want), 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (KernelCopyUnsupported(errno)) {
        kernel_ = false;
        return ReadWrite(offset, want, failure);
      }
      *failure = {errno, CopySide::Destination};
      return 0;
    }
  }

  std::int64_t ReadWrite(std::int64_t offset, std::int64_t want, Failure* failure) {
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(want, kBufferSize));
    ssize_t n;
    do n = ::pread(in_, buffer_.get(), size, offset);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      *failure = {errno, CopySide::Source};
      return 0;
    }
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::pwrite(out_, buffer_.get() + put, static_cast<std::size_t>(n - put), offset + put);
      if (w < 0) {
        if (errno == EINTR) continue;
        *failure = {errno, CopySide::Destination};
        return 0;
      }
      put += w;
    }
    return n;
  }

  int in_, out_;
  bool kernel_;
  std::unique_ptr<char[]> buffer_;
};

QByteArray FolderOf(const QByteArray& path) {
  const int slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

// Opens the partial file, replacing a leftover of an earlier copy that did not finish. O_EXCL
// and O_NOFOLLOW: whatever else sits at that name is never written through.
int OpenPartial(const QByteArray& part) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(part.constData(), flags, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(part.constData()) == 0) fd = ::open(part.constData(), flags, 0600);
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The partial file, locked. A cleaner may have removed the name between the open and the lock;
// then the file is made anew.
int OpenLockedPartial(const QByteArray& part) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    Fd fd(OpenPartial(part));
    if (!fd.valid()) return -1;
    int rc;
    do rc = ::flock(fd.get(), LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return -1;  // the Fd closes the file; errno is what flock said
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) == 0 && ::lstat(part.constData(), &named) == 0 && SameFile(held, named))
      return fd.Release();
  }
  errno = EBUSY;
  return -1;
}

}  // namespace

int CopyFileChunked(const QString& source, const QString& destination, const std::atomic<int>* cancel,
                    const CopyProgress& progress, const CopyOptions& options) {
  const QByteArray src = QFile::encodeName(source);
  const QByteArray dst = QFile::encodeName(destination);
  const QByteArray part = dst + kPartialSuffix;

  Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!in.valid()) return CopyErrorCode(errno, CopySide::Source);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return CopyErrorCode(errno, CopySide::Source);
  if (!S_ISREG(st.st_mode)) return CopyErrorCode(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, CopySide::Source);
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  Fd out(OpenLockedPartial(part));
  if (!out.valid()) return CopyErrorCode(errno, CopySide::Destination);

  Failure failure;
  bool cancelled = false;
  std::int64_t done = 0, total = st.st_size;
  auto carryOn = [&] {
    if (progress && !progress(done, total)) return false;
    return !(cancel && cancel->load() != 0);
  };

  const std::int64_t minChunk = std::max<std::int64_t>(1, options.min_chunk);
  const std::int64_t maxChunk = std::max(minChunk, options.max_chunk);
  std::int64_t chunk = minChunk;
  std::int64_t prevStart = 0, prevLength = 0;
  Copier copier(in.get(), out.get(), options.kernel_copy);
  using Clock = std::chrono::steady_clock;

  cancelled = !carryOn();
  while (!cancelled) {
    const auto started = Clock::now();
    const std::int64_t got = copier.Chunk(done, chunk, &failure);
    if (failure.err) break;
    if (options.durable && got > 0) {
      // Start writing this chunk out and wait for the one before: at most two chunks wait in
      // memory, and a slow device shows in the chunk's time.
      ::sync_file_range(out.get(), done, got, SYNC_FILE_RANGE_WRITE);
      if (prevLength > 0)
        ::sync_file_range(out.get(), prevStart, prevLength,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      prevStart = done;
      prevLength = got;
    }
    const bool atEnd = got < chunk;
    done += got;
    total = std::max(total, done);
    // A file that ends on a chunk boundary needs one more look that finds nothing new to show.
    if (got > 0) cancelled = !carryOn();
    if (atEnd) break;
    const auto took = Clock::now() - started;
    if (took < std::chrono::milliseconds(100))
      chunk = std::min(chunk * 2, maxChunk);
    else if (took > std::chrono::milliseconds(250))
      chunk = std::max(chunk / 2, minChunk);
  }

  if (!failure.err && !cancelled) {
    // A backup holds private data: the copy is for its owner only, whatever the source's mode.
    // A file system without Unix permissions or times keeps its own; that is no failure.
    ::fchmod(out.get(), 0600);
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(out.get(), times);
    if (options.durable && ::fsync(out.get()) != 0) failure = {errno, CopySide::Destination};
  }
  if (out.Close() != 0 && !failure.err && !cancelled) failure = {errno, CopySide::Destination};
  if (!failure.err && !cancelled && ::rename(part.constData(), dst.constData()) != 0)
    failure = {errno, CopySide::Destination};

  if (failure.err || cancelled) {
    ::unlink(part.constData());
    return cancelled ? kCopyAborted : CopyErrorCode(failure.err, failure.side);
  }
  if (options.durable) {
    // The new name itself must survive a power cut too.
    Fd dir(::open(FolderOf(dst).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
  }
  return kCopyOk;
}

}  // namespace platform
