#include "archive/file_spool.h"

#include <algorithm>
#include <cstring>

#include "archive/spill_file.h"

namespace {

// Spilled in pieces of about a megabyte; the buffer is reserved once a little beyond that, so it
// never doubles past it (three such lists are alive while an archive is built).
constexpr size_t kInMemory = 1 << 20;
constexpr size_t kReserve = kInMemory + (64 << 10);
constexpr size_t kFixed = 8 + 8 + 8 + 8 + 4 + 1 + 4;  // size, mtime, ctime, inode, mode, flags, path length

template <typename T>
void PutRaw(std::string& s, T v) {
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
T GetRaw(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

bool FileSpool::Add(const SpoolItem& item) {
  if (buffer_.capacity() < kReserve) buffer_.reserve(kReserve);
  PutRaw<long long>(buffer_, item.size);
  PutRaw<long long>(buffer_, item.mtime_ns);
  PutRaw<long long>(buffer_, item.ctime_ns);
  PutRaw<unsigned long long>(buffer_, item.inode);
  PutRaw<unsigned>(buffer_, item.mode);
  buffer_ += static_cast<char>((item.dir ? 1 : 0) | (item.store ? 2 : 0));
  PutRaw<uint32_t>(buffer_, static_cast<uint32_t>(item.path.size()));
  buffer_ += item.path;
  ++count_;
  return buffer_.size() < kInMemory || Spill();
}

bool FileSpool::Spill() {
  return archive::Spill(&file_, folder_, "plan", &buffer_,
                        QStringLiteral("Cannot keep the list of files in a temporary file: "), &error_);
}

bool FileSpool::Rewind() {
  reading_ = true;
  read_pos_ = 0;
  if (!file_) return true;
  if (!buffer_.empty() && !Spill()) return false;
  if (!file_->flush() || !file_->seek(0)) {
    error_ = QStringLiteral("Cannot read back the list of files: ") + file_->errorString();
    return false;
  }
  return true;
}

// At least need bytes unread in the buffer, from the file when there is one.
bool FileSpool::Fill(size_t need) {
  if (buffer_.size() - read_pos_ >= need) return true;
  if (!file_) return false;
  buffer_.erase(0, read_pos_);
  read_pos_ = 0;
  const size_t want = std::max(need, kInMemory) - buffer_.size();
  const size_t old = buffer_.size();
  if (buffer_.capacity() < kReserve) buffer_.reserve(kReserve);
  buffer_.resize(old + want);
  const qint64 n = file_->read(buffer_.data() + old, static_cast<qint64>(want));
  buffer_.resize(old + static_cast<size_t>(n > 0 ? n : 0));
  if (n < 0) error_ = QStringLiteral("Cannot read back the list of files: ") + file_->errorString();
  return buffer_.size() >= need;
}

bool FileSpool::Next(SpoolItem* item) {
  if (!reading_ || !Fill(kFixed)) return false;
  const char* p = buffer_.data() + read_pos_;
  item->size = GetRaw<long long>(p);
  item->mtime_ns = GetRaw<long long>(p + 8);
  item->ctime_ns = GetRaw<long long>(p + 16);
  item->inode = GetRaw<unsigned long long>(p + 24);
  item->mode = GetRaw<unsigned>(p + 32);
  item->dir = (p[36] & 1) != 0;
  item->store = (p[36] & 2) != 0;
  const size_t len = GetRaw<uint32_t>(p + 37);
  if (!Fill(kFixed + len)) return false;
  item->path.assign(buffer_.data() + read_pos_ + kFixed, len);
  read_pos_ += kFixed + len;
  return true;
}
