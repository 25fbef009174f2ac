#include "restore/remote_archive.h"

#include <QIODevice>
#include <QTemporaryFile>
#include <algorithm>

namespace {

// The cache file as a fetch writes into it: from a place, never past the bytes asked for, so a
// server that answers more than the range cannot fill the disk.
class CacheSink : public QIODevice {
 public:
  CacheSink(QFile& file, std::uint64_t at, std::uint64_t length) : file_(file), at_(at), left_(length) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  std::uint64_t Written() const { return written_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (size < 0 || static_cast<std::uint64_t>(size) > left_) {
      setErrorString(QStringLiteral("the server sent more than was asked for"));
      return -1;
    }
    if (!file_.seek(static_cast<qint64>(at_ + written_)) || file_.write(data, size) != size) {
      setErrorString(file_.errorString());
      return -1;
    }
    written_ += static_cast<std::uint64_t>(size);
    left_ -= static_cast<std::uint64_t>(size);
    return size;
  }

 private:
  QFile& file_;
  const std::uint64_t at_;
  std::uint64_t left_;
  std::uint64_t written_ = 0;
};

}  // namespace

RemoteArchive::RemoteArchive(QString shown, std::uint64_t size, Fetch fetch, QString cacheFolder,
                             std::uint64_t cacheBytes)
    : shown_(std::move(shown)),
      size_(size),
      fetch_(std::move(fetch)),
      cache_folder_(std::move(cacheFolder)),
      cache_bytes_(std::max(cacheBytes, kReadAhead)) {}

RemoteArchive::~RemoteArchive() = default;

std::uint64_t RemoteArchive::FetchedBytes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return fetched_;
}

int RemoteArchive::Requests() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void RemoteArchive::Plan(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (auto [start, end] : ranges) {
    end = std::min(end, size_);
    if (start >= end) continue;
    // Joined with every planned range it touches.
    auto it = planned_.upper_bound(start);
    if (it != planned_.begin() && std::prev(it)->second >= start) --it;
    while (it != planned_.end() && it->first <= end) {
      start = std::min(start, it->first);
      end = std::max(end, it->second);
      it = planned_.erase(it);
    }
    planned_.emplace(start, end);
  }
}

void RemoteArchive::PlanWhole() {
  const std::lock_guard<std::mutex> lock(mutex_);
  planned_.clear();
  whole_ = true;
}

// Where a fetch that must begin at offset and reach wanted ends: no further than the next piece
// held (next), and as far as the plan or the reading so far makes likely to be wanted.
std::uint64_t RemoteArchive::MissEnd(std::uint64_t offset, std::uint64_t wanted, std::uint64_t next) const {
  std::uint64_t likely = offset + kReadAhead;
  if (whole_) {
    likely = offset + kMostPerRequest;
  } else {
    auto it = planned_.upper_bound(offset);
    if (it != planned_.begin() && std::prev(it)->second > offset)
      likely = std::min(std::prev(it)->second, offset + kMostPerRequest);
    else if (offset == last_end_)
      likely = offset + ahead_;  // the reading goes on where the last fetch ended
  }
  std::uint64_t end = std::max(wanted, likely);
  end = std::min({end, next, size_, offset + std::min(kMostPerRequest, cache_bytes_)});
  return std::max(end, offset + 1);
}

bool RemoteArchive::FetchInto(std::uint64_t offset, std::uint64_t end) {
  const std::uint64_t length = end - offset;
  if (!cache_) {
    cache_ = std::make_unique<QTemporaryFile>(cache_folder_ + QStringLiteral("/range-XXXXXX"));
    if (!cache_->open()) {
      cache_.reset();
      return false;
    }
  }
  if (cache_used_ + length > cache_bytes_) {
    // Full: begun anew. What a restore reads again after this is fetched again.
    pieces_.clear();
    cache_used_ = 0;
    cache_->resize(0);
  }
  CacheSink sink(*cache_, cache_used_, length);
  const bool ok = fetch_(offset, length, sink) && sink.Written() == length;
  ++requests_;
  fetched_ += sink.Written();
  if (!ok) return false;
  pieces_[offset] = {length, cache_used_};
  cache_used_ += length;
  ahead_ = offset == last_end_ ? std::min(ahead_ * 2, kMostPerRequest) : kReadAhead;
  last_end_ = end;
  return true;
}

bool RemoteArchive::ReadAt(std::uint64_t offset, char* data, size_t size) {
  if (offset > size_ || size > size_ - offset) return false;
  const std::lock_guard<std::mutex> lock(mutex_);
  while (size > 0) {
    auto it = pieces_.upper_bound(offset);
    const std::uint64_t next = it == pieces_.end() ? size_ : it->first;
    if (it != pieces_.begin()) {
      const auto held = std::prev(it);
      const std::uint64_t heldEnd = held->first + held->second.length;
      if (offset < heldEnd) {
        const auto n = static_cast<size_t>(std::min<std::uint64_t>(size, heldEnd - offset));
        const auto at = static_cast<qint64>(held->second.at + (offset - held->first));
        if (!cache_->seek(at) || cache_->read(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) return false;
        data += n;
        offset += n;
        size -= n;
        continue;
      }
    }
    if (!FetchInto(offset, MissEnd(offset, offset + size, next))) return false;
  }
  return true;
}
