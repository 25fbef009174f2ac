#pragma once
// An archive on a server or in a bucket, read where it lies: each read the archive reader makes
// is answered from a private cache file, and what the cache lacks is fetched as one ranged
// request (an HTTP Range, an FTP REST, an SFTP positioned read). Reads that follow one another
// fetch more each time, and ranges planned ahead (the entries a restore takes) are fetched up to
// their end in one request, so a restore moves the directory, the index and its entries, not
// the archive. The cache is bounded; within the bound nothing is fetched twice. Safe from any
// thread: one fetch at a time.
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QIODevice;
class QTemporaryFile;

class RemoteArchive {
 public:
  // Writes length bytes from offset of the object into out; false when they did not all come.
  using Fetch = std::function<bool(std::uint64_t offset, std::uint64_t length, QIODevice& out)>;
  // The cache's bound, and the most one request takes.
  static constexpr std::uint64_t kCacheBytes = 256ull << 20;
  static constexpr std::uint64_t kMostPerRequest = 64ull << 20;
  // What a read nobody planned fetches at least; reads that follow on double it.
  static constexpr std::uint64_t kReadAhead = 128ull << 10;

  // cacheFolder: a private folder the cache file is made in.
  RemoteArchive(QString shown, std::uint64_t size, Fetch fetch, QString cacheFolder,
                std::uint64_t cacheBytes = kCacheBytes);
  ~RemoteArchive();
  RemoteArchive(const RemoteArchive&) = delete;
  RemoteArchive& operator=(const RemoteArchive&) = delete;

  const QString& Shown() const { return shown_; }
  std::uint64_t Size() const { return size_; }
  // Exactly size bytes at offset; false when they are past the end or cannot be fetched.
  bool ReadAt(std::uint64_t offset, char* data, size_t size);
  // Ranges [start, end) about to be read: ranges that touch are fetched as one.
  void Plan(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);
  // Forgets the plan and lets every later miss fetch in large steps: a reading of the whole.
  void PlanWhole();
  std::uint64_t FetchedBytes() const;
  int Requests() const;

 private:
  struct Piece {
    std::uint64_t length = 0;
    std::uint64_t at = 0;  // where it lies in the cache file
  };
  bool FetchInto(std::uint64_t offset, std::uint64_t end);
  std::uint64_t MissEnd(std::uint64_t offset, std::uint64_t wanted, std::uint64_t next) const;

  const QString shown_;
  const std::uint64_t size_;
  const Fetch fetch_;
  const QString cache_folder_;
  const std::uint64_t cache_bytes_;
  mutable std::mutex mutex_;
  std::unique_ptr<QTemporaryFile> cache_;
  std::uint64_t cache_used_ = 0;
  std::map<std::uint64_t, Piece> pieces_;           // by their offset in the archive
  std::map<std::uint64_t, std::uint64_t> planned_;  // start -> end, merged
  bool whole_ = false;
  std::uint64_t last_end_ = 0, ahead_ = kReadAhead;
  std::uint64_t fetched_ = 0;
  int requests_ = 0;
};
