#pragma once
// Copying one file into another folder in chunks, with progress, cancellation and the Windows
// error codes the program reports. A copy never carries its final name before it is complete.
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

// Windows error codes of a copy; the report texts are keyed on them.
inline constexpr int kCopyOk = 0;
inline constexpr int kCopyFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr int kCopyPathNotFound = 3;       // ERROR_PATH_NOT_FOUND
inline constexpr int kCopyAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr int kCopyNotReady = 21;          // ERROR_NOT_READY
inline constexpr int kCopySharingViolation = 32;  // ERROR_SHARING_VIOLATION
inline constexpr int kCopyBadNetPath = 53;        // ERROR_BAD_NETPATH
inline constexpr int kCopyNetNameDeleted = 64;    // ERROR_NETNAME_DELETED
inline constexpr int kCopyBadNetName = 67;        // ERROR_BAD_NET_NAME
inline constexpr int kCopyFileInvalid = 1006;     // ERROR_FILE_INVALID
inline constexpr int kCopyAborted = 1235;         // ERROR_REQUEST_ABORTED: cancelled, or anything else

// Which end of the copy an errno came from: a missing source is a missing file, a missing
// destination folder a missing path.
enum class CopySide { Source, Destination };
int CopyErrorCode(int err, CopySide side);

// Called once before the first byte and after every chunk that brought bytes, with the bytes
// copied and the total (which grows when the source grew meanwhile). Returning false cancels.
using CopyProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct CopyOptions {
  // Bytes between two progress calls. The copy starts with the smallest and doubles while a
  // chunk takes under a tenth of a second, halves when one takes over a quarter, so Stop and
  // the window are answered quickly on a slow share too, and a fast disk is not slowed down.
  std::int64_t min_chunk = std::int64_t{256} << 10;
  std::int64_t max_chunk = std::int64_t{16} << 20;
  // copy_file_range where the file systems allow it; off: plain reads and writes.
  bool kernel_copy = true;
  // Written data reaches the device before the copy takes its final name, and is written out
  // chunk by chunk on the way, so the time goes where progress and Stop are seen instead of
  // into one long flush at the end.
  bool durable = true;
};

// Copies source to destination through destination + kPartialSuffix in the same folder, renamed
// over destination (an existing file of that name is replaced) once complete. The copy gets the
// source's permission bits and modification time. The partial file is flock-ed while it is
// written, so that a cleaner can tell it from one left by a killed copy. On failure or cancel the partial file is
// removed and destination stays as it was. cancel (may be null) is read between chunks.
// Returns kCopyOk or one of the codes above; kCopyAborted when cancelled.
int CopyFileChunked(const QString& source, const QString& destination, const std::atomic<int>* cancel,
                    const CopyProgress& progress, const CopyOptions& options = {});

// A copy holds an exclusive flock on its partial file while it writes it, so that
// RemoveStalePartial (file_io.h) leaves it alone.

}  // namespace platform
