#include "archive/zip_archiver.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/zip_writer.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "store/source_entry.h"

namespace {

// Shown names: bytes that are not UTF-8 become U+FFFD. Stored names keep their bytes.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Exclusion {
  std::string folder;  // ends in "/"
  store::NameMask mask;
};

constexpr size_t kWindow = 32 << 10;           // how far deflate refers back
constexpr long long kInFlightBytes = 8 << 20;  // read but not yet in the archive
constexpr size_t kInFlightEntries = 4096;      // small files waiting, likewise
constexpr long long kZip64Margin = 64 << 20;   // deflate may add a little to a file
constexpr char kFinalBlock[] = {0x03, 0x00};   // an empty last block: ends the stream
constexpr int kLibdeflateBest = 12;

// Hashes of the names in the archive, open addressing: 16 bytes a name where a node-based set
// takes about 40, which counts with a million files.
class NameHashes {
 public:
  // Room for n names without growing: growing holds the old and the new table at once.
  void Reserve(size_t n) {
    size_t size = 1024;
    while (size < 2 * n + 2) size *= 2;
    if (size > slots_.size() && used_ == 0) slots_.assign(size, 0);
  }
  bool Insert(uint64_t h) {
    if (h == 0) h = 1;  // 0 marks a free slot
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++used_;
        return true;
      }
    }
  }

 private:
  void Grow() {
    std::vector<uint64_t> old(std::max<size_t>(1024, slots_.size() * 2));
    old.swap(slots_);
    used_ = 0;
    for (const uint64_t h : old)
      if (h != 0) Insert(h);
  }
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

// One piece of work for the compressing threads: a whole small file, or one chunk of a large
// one (then with the 32 KB before it, so the chunks form one deflate stream).
struct Chunk {
  std::string in, dictionary, out;
  uint32_t crc = 0;
  bool whole = false;
  bool first = false;     // the first chunk of its entry
  bool deflated = false;  // out holds the deflated bytes
  // AES: a whole entry comes back encrypted with its seal (none when encryption failed); the first
  // chunk of a streamed entry brings the entry's cipher, with a key of its own.
  std::unique_ptr<ZipStreamWriter::AesSeal> seal;
  std::unique_ptr<WinZipAesCipher> cipher;
  // Set once the entry is to be stored: then only the CRC is worked out.
  std::shared_ptr<std::atomic<bool>> stored;
  std::promise<void> promise;
  std::future<void> future = promise.get_future();

  bool Ready() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  void Wait() const { future.wait(); }
};

// An entry in archive order, waiting for its pieces.
struct Pending {
  ZipStreamWriter::Entry entry;
  bool streamed = false;  // chunked, written with a data descriptor
  bool large = false;     // may pass 4 GB
  bool closed = false;    // every chunk of it is read
  bool started = false;
  std::shared_ptr<std::atomic<bool>> stored;
  std::deque<std::shared_ptr<Chunk>> chunks;
  uint32_t crc = 0;
  uint64_t raw = 0;
};

// One compressing thread per core; each keeps its own compressors. With an AES password they
// also derive each entry's key: PBKDF2 costs more than deflating a small file, so it is spread
// over the cores with the rest. The password's pad states are made once for all of them.
class DeflateWorkers {
 public:
  DeflateWorkers(int level, const QByteArray& aesPassword)
      : level_(level), aes_password_(aesPassword.isEmpty() ? nullptr : std::make_shared<Pbkdf2HmacSha1>(aesPassword)) {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~DeflateWorkers() { Shutdown(); }
  DeflateWorkers(const DeflateWorkers&) = delete;
  DeflateWorkers& operator=(const DeflateWorkers&) = delete;

  void Submit(std::shared_ptr<Chunk> c) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(c));
    }
    wake_.notify_one();
  }
  // Work not started is dropped; nobody waits for it any more.
  void Shutdown() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    // libdeflate goes to 12; "best" takes its best, which is slower but smaller than zlib's 9.
    libdeflate_compressor* whole =
        level_ > 0 ? libdeflate_alloc_compressor(level_ >= Z_BEST_COMPRESSION ? kLibdeflateBest : level_) : nullptr;
    z_stream z{};
    const bool zOk = level_ > 0 && deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    // Whole entries are encrypted here one after the other, all with this thread's contexts.
    std::unique_ptr<WinZipAesCipher> cipher =
        aes_password_ ? std::make_unique<WinZipAesCipher>(aes_password_) : nullptr;
    for (;;) {
      std::shared_ptr<Chunk> c;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        c = std::move(queue_.front());
        queue_.pop_front();
      }
      c->crc = static_cast<uint32_t>(libdeflate_crc32(0, c->in.data(), c->in.size()));
      if (!c->stored->load() && !c->in.empty()) {
        if (c->whole && whole) {
          // Room for one byte less than the file: what does not shrink is stored.
          c->out.resize(c->in.size() - 1);
          const size_t n = libdeflate_deflate_compress(whole, c->in.data(), c->in.size(), c->out.data(), c->out.size());
          c->out.resize(n);
          c->deflated = n > 0;
        } else if (!c->whole && zOk) {
          deflateReset(&z);
          if (!c->dictionary.empty())
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(c->dictionary.data()),
                                 static_cast<uInt>(c->dictionary.size()));
          c->out.resize(deflateBound(&z, c->in.size()) + 16);
          z.next_in = reinterpret_cast<Bytef*>(c->in.data());
          z.avail_in = static_cast<uInt>(c->in.size());
          z.next_out = reinterpret_cast<Bytef*>(c->out.data());
          z.avail_out = static_cast<uInt>(c->out.size());
          // A sync flush ends the chunk on a byte boundary, not the stream.
          c->deflated = deflate(&z, Z_SYNC_FLUSH) == Z_OK && z.avail_in == 0;
          c->out.erase(c->out.size() - z.avail_out);  // only ever shrinks
        }
        c->dictionary = std::string();
        if (!c->deflated) c->out = std::string();
      }
      if (cipher) Encrypt(*c, *cipher);
      c->promise.set_value();
    }
    if (zOk) deflateEnd(&z);
    if (whole) libdeflate_free_compressor(whole);
  }

  // A streamed entry's cipher goes with it to the writer, so it has contexts of its own.
  void Encrypt(Chunk& c, WinZipAesCipher& cipher) const {
    if (!c.whole) {
      if (!c.first) return;
      c.cipher = std::make_unique<WinZipAesCipher>(aes_password_);
      if (!c.cipher->InitNew()) c.cipher.reset();
      return;
    }
    auto seal = std::make_unique<ZipStreamWriter::AesSeal>();
    if (!cipher.InitNew()) return;
    std::string& data = c.deflated ? c.out : c.in;
    cipher.Encrypt(data.data(), data.size());
    if (!cipher.Mac(&seal->mac)) return;
    seal->header = cipher.Header();
    c.seal = std::move(seal);
  }

  const int level_;
  const std::shared_ptr<const Pbkdf2HmacSha1> aes_password_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Chunk>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

std::string SourcePathBytes(const QString& path) {
  return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdString();
}

std::string NextFreeName(const std::string& path, int attempt) {
  if (attempt <= 1) return path;
  std::string base = path, ext;
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    base = path.substr(0, dot);
    ext = path.substr(dot);
  }
  return base + "_" + std::to_string(attempt) + ext;
}

ZipArchiver::ZipArchiver(ZipOptions options, ZipEvents events)
    : options_(std::move(options)), events_(std::move(events)) {}

void ZipArchiver::Notice(const QString& line) {
  if (events_.on_notice) events_.on_notice(line);
}

bool ZipArchiver::Fail(const QString& why) {
  error_ = why;
  return false;
}

bool ZipArchiver::Stopping() {
  if (!cancel_ && events_.stop_asked && events_.stop_asked()) cancel_ = true;
  return cancel_;
}

bool ZipArchiver::Collect(FileSpool* plan, long long* totalBytes) {
  bool planFailed = false;
  std::vector<Exclusion> exclusions;
  for (const QString& e : options_.exclude_list) {
    const int slash = e.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) continue;
    std::string folder = SourcePathBytes(e.left(slash + 1));
    if (folder.back() != '/') folder += '/';
    exclusions.push_back({folder, store::NameMask(e.mid(slash + 1))});
  }
  auto excluded = [&](const std::string& path, const std::string& name) {
    for (const Exclusion& x : exclusions)
      if (path.compare(0, x.folder.size(), x.folder) == 0 && x.mask.Matches(name)) return true;
    return false;
  };
  std::vector<store::NameMask> stored;
  for (const QString& m : options_.no_compress) stored.emplace_back(m);

  // The entries, resolved once: a file, or a folder with its include mask.
  struct Source {
    bool file = false;
    std::string path;  // the file, or the folder without a trailing "/"
    store::NameMask include;
  };
  std::vector<Source> sources;
  for (const auto& [entry, folderEntry] : options_.files_to_add) {
    // Stored names come from these paths: no "." or ".." may reach the archive.
    const std::string whole = SourcePathBytes(entry);
    if (folderEntry) {
      const auto slash = whole.rfind('/');
      const std::string folder = slash == 0 || slash == std::string::npos ? "/" : whole.substr(0, slash);
      const std::string mask = slash == std::string::npos ? std::string() : whole.substr(slash + 1);
      const platform::NodeInfo f = platform::Inspect(folder);
      if (f.kind == platform::NodeKind::Missing) {
        Notice(QStringLiteral("The source '%1' is not found").arg(entry));
        missing_ << entry;
      } else if (f.kind != platform::NodeKind::Directory) {
        Notice(QStringLiteral("The source folder '%1' is not a folder").arg(Q(folder)));
        missing_ << entry;
      } else {
        sources.push_back({false, folder, store::NameMask(mask.empty() ? QStringLiteral("*.*") : Q(mask))});
      }
      continue;
    }
    const platform::NodeInfo info = platform::Inspect(whole);
    if (info.kind == platform::NodeKind::Regular || info.kind == platform::NodeKind::Other) {
      sources.push_back({true, whole, {}});
      continue;
    }
    if (info.kind == platform::NodeKind::Directory) {
      sources.push_back({false, whole, store::NameMask(QStringLiteral("*.*"))});
      continue;
    }
    const auto slash = whole.rfind('/');
    const bool wildcard = whole.find_first_of("*?", slash == std::string::npos ? 0 : slash) != std::string::npos;
    if (slash == std::string::npos || !wildcard) {
      Notice(QStringLiteral("The source '%1' is not found").arg(entry));
      missing_ << entry;
      continue;
    }
    const std::string folder = slash == 0 ? "/" : whole.substr(0, slash);
    const platform::NodeInfo f = platform::Inspect(folder);
    if (f.kind == platform::NodeKind::Missing) {
      Notice(QStringLiteral("The source '%1' is not found").arg(entry));
      missing_ << entry;
      continue;
    }
    if (f.kind != platform::NodeKind::Directory) {
      Notice(QStringLiteral("The source folder '%1' is not a folder").arg(Q(folder)));
      missing_ << entry;
      continue;
    }
    sources.push_back({false, folder, store::NameMask(Q(whole.substr(slash + 1)))});
  }
  // Whether an earlier entry takes this file already: then it is stored once. Worked out from
  // the entries instead of remembering every path, so memory does not grow with the tree.
  auto coveredBefore = [&](size_t k, const std::string& path, const std::string& name) {
    for (size_t j = 0; j < k; ++j) {
      const Source& s = sources[j];
      if (s.file) {
        if (s.path == path) return true;
        continue;
      }
      const std::string prefix = s.path == "/" ? s.path : s.path + "/";
      if (path.compare(0, prefix.size(), prefix) != 0 || !s.include.Matches(name)) continue;
      if (options_.include_hidden) return true;
      // That entry's walk does not enter hidden folders below its own.
      const auto hidden = path.find("/.", prefix.size() - 1);
      if (hidden == std::string::npos || hidden >= path.rfind('/')) return true;
    }
    return false;
  };
  std::string lastDir;
  for (size_t k = 0; k < sources.size(); ++k) {
    if (Stopping()) return Fail(QStringLiteral("cancelled"));
    const Source& src = sources[k];
    auto takeFile = [&](const std::string& path, const std::string& name, const platform::NodeInfo& info) {
      if (info.kind != platform::NodeKind::Regular) return;  // system files are never stored
      if (info.foreign_link) {
        Notice(QStringLiteral("'%1' is a link to a file of another user; it is not archived").arg(Q(path)));
        return;
      }
      if (info.read_only && !options_.include_read_only) return;
      if (platform::IsHiddenName(name) && !options_.include_hidden) return;
      if (excluded(path, name)) return;
      if (coveredBefore(k, path, name)) return;
      bool skip = false;
      if (events_.on_start_file) events_.on_start_file(path, info, skip);
      if (skip) {
        // Unchanged: an earlier archive holds it, but it still exists at this point.
        if (index_ && !index_->Add(path, {}, info.stamp.size, info.stamp.mtime_ns, info.mode, false)) planFailed = true;
        return;
      }
      SpoolItem it;
      it.path = path;
      it.size = info.stamp.size;
      it.mtime_ns = info.stamp.mtime_ns;
      it.mode = info.mode;
      for (const store::NameMask& m : stored)
        if (m.Matches(name)) {
          it.store = true;
          break;
        }
      *totalBytes += info.stamp.size;
      if (!plan->Add(it)) planFailed = true;
    };
    if (src.file) {
      takeFile(src.path, BaseName(src.path), platform::Inspect(src.path));
      continue;
    }
    platform::WalkCallbacks cb;
    cb.visit = [&](const platform::WalkItem& w) {
      if (Stopping() || planFailed) return false;
      if (w.info.kind == platform::NodeKind::Directory) {
        if (options_.store_paths && options_.add_dir_names && w.path.find_first_not_of('/') != std::string::npos) {
          SpoolItem it;
          it.path = w.path;
          it.mtime_ns = w.info.stamp.mtime_ns;
          it.mode = w.info.mode;
          it.dir = true;
          if (!plan->Add(it)) planFailed = true;
        }
        return true;
      }
      if (src.include.Matches(w.name)) takeFile(w.path, w.name, w.info);
      return true;
    };
    cb.enter_dir = [&](const std::string&, const std::string& name) {
      return options_.include_hidden || !platform::IsHiddenName(name);
    };
    cb.on_error = [&](const std::string& path, int error) {
      Notice(QStringLiteral("Cannot read '%1': %2").arg(Q(path), QString::fromStdString(platform::ErrorText(error))));
      // A source folder that cannot be opened at all counts as a missing source.
      (path == src.path ? missing_ : unreadable_) << Q(path);
    };
    if (!platform::WalkFolder(src.path, cb) || planFailed)
      return Fail(!planFailed                                ? QStringLiteral("cancelled")
                  : index_ && !index_->ErrorText().isEmpty() ? index_->ErrorText()
                                                             : plan->ErrorText());
  }
  if (planFailed && index_ && !index_->ErrorText().isEmpty()) return Fail(index_->ErrorText());
  return !planFailed || Fail(plan->ErrorText());
}

std::string ZipArchiver::StoredName(const SpoolItem& it) const {
  if (it.dir) return it.path.substr(it.path.find_first_not_of('/')) + "/";
  return options_.store_paths ? it.path.substr(it.path.find_first_not_of('/')) : BaseName(it.path);
}

bool ZipArchiver::Write(FileSpool& plan, long long totalBytes, int* added) {
  const std::string finalPath = QFile::encodeName(options_.zip_name).toStdString();
  platform::OutputFile out;
  int err = 0;
  if (!out.Create(finalPath + platform::kPartialSuffix, &err))
    return Fail(QStringLiteral("Cannot create the archive '%1': %2")
                    .arg(options_.zip_name, QString::fromStdString(platform::ErrorText(err))));
  int writeError = 0;
  ZipStreamWriter zw([&](const char* data, size_t size) { return out.Write(data, size, &writeError); });
  if (!options_.password.isEmpty()) zw.SetPassword(options_.password.toUtf8());
  zw.SetSpoolFolder(options_.spool_folder);
  const int level = std::clamp(options_.pack_level, 0, 9);
  const bool useAes = options_.aes && !options_.password.isEmpty();
  DeflateWorkers workers(level, useAes ? options_.password.toUtf8() : QByteArray());

  // An abandoned archive is thrown away with its temporary file; it never takes the archive's
  // name. The workers stop before the data they work on goes.
  auto fail = [&](const QString& why) {
    workers.Shutdown();
    return Fail(why);
  };
  auto writeFailed = [&] {
    const QString cause =
        zw.ErrorText().isEmpty() ? QString::fromStdString(platform::ErrorText(writeError)) : zw.ErrorText();
    return fail(QStringLiteral("Cannot write the archive '%1': %2").arg(options_.zip_name, cause));
  };

  // Entries in archive order, each waiting for its compressed pieces. Reading stays on this
  // thread, so Stop, progress and the change checks happen between chunks as the file is read.
  std::deque<Pending> queue;
  long long inFlight = 0;
  // Writes what is ready at the front; with wait, first waits for the piece holding the front.
  auto flush = [&](bool wait) {
    while (!queue.empty()) {
      Pending& p = queue.front();
      if (p.entry.dir) {
        if (!zw.AddWhole(p.entry, 0, 0, nullptr, 0)) return false;
        queue.pop_front();
        continue;
      }
      // An entry leaves the queue only once its file is read to the end.
      if (!p.closed && !p.streamed) return true;
      if (!p.streamed) {
        if (p.chunks.empty()) {
          p.entry.deflated = false;
          if (!zw.AddWhole(p.entry, 0, 0, nullptr, 0)) return false;
        } else {
          Chunk& c = *p.chunks.front();
          if (!c.Ready()) {
            if (!wait) return true;
            c.Wait();
            wait = false;
          }
          p.entry.deflated = c.deflated;
          const std::string& data = c.deflated ? c.out : c.in;
          if (!zw.AddWhole(p.entry, c.crc, c.in.size(), data.data(), data.size(), c.seal.get())) return false;
          inFlight -= static_cast<long long>(c.in.size());
        }
        queue.pop_front();
        continue;
      }
      while (!p.chunks.empty()) {
        Chunk& c = *p.chunks.front();
        if (!c.Ready()) {
          if (!wait) return true;
          c.Wait();
          wait = false;
        }
        if (!p.started) {
          // A file whose first megabyte does not shrink is stored whole.
          p.entry.deflated = !p.stored->load() && c.deflated && c.out.size() < c.in.size();
          p.stored->store(!p.entry.deflated);
          if (!zw.BeginStream(p.entry, p.large, std::move(c.cipher))) return false;
          p.started = true;
        }
        const std::string& data = p.entry.deflated ? c.out : c.in;
        if (!zw.StreamData(data.data(), data.size())) return false;
        p.crc = static_cast<uint32_t>(crc32_combine(p.crc, c.crc, static_cast<z_off_t>(c.in.size())));
        p.raw += c.in.size();
        inFlight -= static_cast<long long>(c.in.size());
        p.chunks.pop_front();
      }
      if (!p.closed) return true;
      if (!p.started) {
        p.entry.deflated = false;
        if (!zw.BeginStream(p.entry, p.large)) return false;
      } else if (p.entry.deflated && !zw.StreamData(kFinalBlock, sizeof kFinalBlock)) {
        return false;
      }
      if (!zw.EndStream(p.crc, p.raw)) return false;
      queue.pop_front();
    }
    return true;
  };
  auto makeRoom = [&] {
    if (!flush(false)) return false;
    while (!queue.empty() && (inFlight > kInFlightBytes || queue.size() > kInFlightEntries))
      if (!flush(true)) return false;
    return true;
  };

  // Names already in the archive, by hash: a collision only renames a file, it never drops one.
  NameHashes names;
  names.Reserve(static_cast<size_t>(plan.Count()));
  const std::hash<std::string> hashName;
  if (index_) names.Insert(hashName(RestoreIndexWriter::kEntryName));
  auto indexFailed = [&] { return fail(index_->ErrorText()); };
  long long done = 0;
  int lastPercent = -1;
  auto percent = [&] {
    const int p = totalBytes > 0 ? static_cast<int>(std::min<long long>(100, done * 100 / totalBytes)) : 100;
    if (p != lastPercent && events_.on_total_percent) events_.on_total_percent(lastPercent = p);
  };
  if (!plan.Rewind()) return fail(plan.ErrorText());
  // One item read ahead, so that the kernel can start reading the next file meanwhile.
  SpoolItem it, next;
  bool hasNext = plan.Next(&next);
  while (hasNext) {
    std::swap(it, next);
    hasNext = plan.Next(&next);
    if (events_.on_idle) events_.on_idle();
    if (Stopping()) return fail(QStringLiteral("cancelled"));
    if (!makeRoom()) return writeFailed();
    if (it.dir) {
      const std::string dirName = StoredName(it);
      if (!names.Insert(hashName(dirName))) continue;
      Pending p;
      p.entry.name = dirName;
      p.entry.dir = true;
      p.entry.mode = it.mode ? it.mode : 0755;
      p.entry.mtime_s = it.mtime_ns / 1000000000LL;
      if (index_ && !index_->Add(it.path, dirName, 0, it.mtime_ns, p.entry.mode, true)) return indexFailed();
      queue.push_back(std::move(p));
      continue;
    }
    platform::SourceFile src;
    if (!src.Open(it.path, &err)) {
      Notice(err == ENOENT ? QStringLiteral("The file '%1' has disappeared and is not archived").arg(Q(it.path))
                           : QStringLiteral("Cannot read '%1': %2; it is not archived")
                                 .arg(Q(it.path), QString::fromStdString(platform::ErrorText(err))));
      if (err != ENOENT) unreadable_ << Q(it.path);
      // Unreadable now, it still exists: an earlier archive may hold it.
      if (err != ENOENT && index_ && !index_->Add(it.path, {}, it.size, it.mtime_ns, it.mode, false))
        return indexFailed();
      done += it.size;
      continue;
    }
    if (hasNext && !next.dir) platform::SourceFile::Prefetch(next.path);
    const platform::FileStamp before = src.Stamp();
    if (events_.on_file_progress) events_.on_file_progress(it.path, done);
    std::string stored = StoredName(it);
    if (!names.Insert(hashName(stored))) {
      for (int n = 2;; ++n) {
        std::string base = stored, ext;
        const auto dot = stored.rfind('.');
        const auto slash = stored.rfind('/');
        if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) {
          base = stored.substr(0, dot);
          ext = stored.substr(dot);
        }
        const std::string candidate = base + " (" + std::to_string(n) + ")" + ext;
        if (names.Insert(hashName(candidate))) {
          Notice(QStringLiteral("A file named '%1' is already in the archive; '%2' is stored as '%3'")
                     .arg(Q(stored), Q(it.path), Q(candidate)));
          stored = candidate;
          break;
        }
      }
    }
    if (index_ && !index_->Add(it.path, stored, before.size, before.mtime_ns, it.mode, false)) return indexFailed();
    queue.emplace_back();
    {
      Pending& p = queue.back();
      p.entry.name = std::move(stored);
      p.entry.mode = it.mode;
      p.entry.mtime_s = before.mtime_ns / 1000000000LL;
      p.entry.aes = useAes;
      // Up to one chunk is compressed whole; larger files go in chunks of one deflate stream.
      p.streamed = before.size > kChunk;
      p.large = before.size >= static_cast<long long>(ZipStreamWriter::kZip32Limit - kZip64Margin);
      p.stored = std::make_shared<std::atomic<bool>>(it.store || level == 0);
    }
    // Never more than the size in the header: what grows meanwhile is for the next run.
    long long left = before.size;
    bool readFailed = false;
    std::string dictionary;
    while (left > 0) {
      auto c = std::make_shared<Chunk>();
      c->in.resize(static_cast<size_t>(std::min(left, kChunk)));
      // A chunk is filled whole, or is the last: a small file is always one chunk.
      long long n = 0;
      while (n < static_cast<long long>(c->in.size())) {
        const long long r = src.Read(c->in.data() + n, static_cast<long long>(c->in.size()) - n, &err);
        if (r < 0) readFailed = true;
        if (r <= 0) break;
        n += r;
      }
      if (n == 0) break;
      c->in.resize(static_cast<size_t>(n));
      Pending& p = queue.back();
      c->whole = !p.streamed;
      c->first = p.chunks.empty() && !p.started;
      c->stored = p.stored;
      c->dictionary = std::move(dictionary);
      if (p.streamed && n > 0) {
        // The next chunk continues the same deflate stream: it may refer back 32 KB.
        const size_t keep = std::min<size_t>(c->in.size(), kWindow);
        dictionary.assign(c->in.data() + c->in.size() - keep, keep);
      }
      inFlight += n;
      p.chunks.push_back(c);
      workers.Submit(std::move(c));
      left -= n;
      done += n;
      percent();
      if (readFailed) break;
      if (events_.on_file_progress) events_.on_file_progress(it.path, done);
      if (events_.on_idle) events_.on_idle();
      if (Stopping()) return fail(QStringLiteral("cancelled"));
      if (!makeRoom()) return writeFailed();
    }
    if (useAes && !queue.back().streamed && queue.back().chunks.empty()) {
      // An empty file too is encrypted, its key derived by the workers like any other.
      auto c = std::make_shared<Chunk>();
      c->whole = true;
      c->stored = queue.back().stored;
      queue.back().chunks.push_back(c);
      workers.Submit(std::move(c));
    }
    queue.back().closed = true;
    ++*added;
    const platform::FileStamp after = src.Stamp();
    if (readFailed || left != 0 || !(after == before)) {
      if (readFailed) unreadable_ << Q(it.path);
      Notice(readFailed ? QStringLiteral("Reading '%1' failed (%2); the part read is archived and the file will be "
                                         "taken again next time")
                              .arg(Q(it.path), QString::fromStdString(platform::ErrorText(err)))
                        : QStringLiteral("'%1' changed while it was archived; it is stored as read and will be taken "
                                         "again next time")
                              .arg(Q(it.path)));
      done += left;
    } else {
      SpoolItem record;
      record.path = std::move(it.path);
      record.size = before.size;
      record.mtime_ns = before.mtime_ns;
      record.ctime_ns = before.ctime_ns;
      record.inode = before.inode;
      if (!archived_.Add(record)) return fail(archived_.ErrorText());
    }
  }
  if (!plan.ErrorText().isEmpty()) return fail(plan.ErrorText());
  while (!queue.empty())
    if (!flush(true)) return writeFailed();
  percent();
  if (index_) {
    // Last, so that it lists every file. With AES it is encrypted like the files: the places it
    // lists show only with the password, and a changed index does not authenticate; the comment
    // keeps what a list of points needs. Classic encryption proves nothing: that index stays plain.
    if (!index_->End() || !index_->Rewind()) return indexFailed();
    ZipStreamWriter::Entry e;
    e.name = RestoreIndexWriter::kEntryName;
    e.deflated = true;
    e.mode = 0644;
    e.mtime_s = options_.restore_index_mtime_s;
    e.aes = useAes;
    if (!useAes) zw.SetPassword({});
    if (!zw.BeginStream(e, index_->CompressedSize() >= ZipStreamWriter::kZip32Limit)) return writeFailed();
    std::string piece(256 << 10, '\0');
    for (;;) {
      const long long n = index_->Read(piece.data(), static_cast<long long>(piece.size()));
      if (n < 0) return indexFailed();
      if (n == 0) break;
      if (!zw.StreamData(piece.data(), static_cast<size_t>(n))) return writeFailed();
    }
    if (!zw.EndStream(index_->Crc(), index_->RawSize())) return writeFailed();
    zw.SetComment(index_->Comment());
  }
  if (!zw.Finish()) return writeFailed();
  workers.Shutdown();
  for (int attempt = 1;; ++attempt) {
    const std::string name = NextFreeName(finalPath, attempt);
    if (out.Commit(name, &err)) {
      final_name_ = QFile::decodeName(QByteArray::fromStdString(name));
      return true;
    }
    if (err != EEXIST || attempt > 1000) {
      out.Discard();
      return Fail(QStringLiteral("Cannot write the archive '%1': %2")
                      .arg(options_.zip_name, QString::fromStdString(platform::ErrorText(err))));
    }
  }
}

int ZipArchiver::Zip() {
  cancel_ = false;
  cancelled_ = false;
  error_.clear();
  final_name_.clear();
  archived_ = FileSpool(options_.spool_folder);
  missing_.clear();
  unreadable_.clear();
  FileSpool plan(options_.spool_folder);
  long long total = 0;
  int added = 0;
  index_.reset();
  if (options_.restore_index) {
    index_ = std::make_unique<RestoreIndexWriter>();
    if (!index_->Begin(options_.restore_header, options_.spool_folder)) {
      error_ = index_->ErrorText();
      index_.reset();
      return -1;
    }
  }
  const bool ok = Collect(&plan, &total) && Write(plan, total, &added);
  cancelled_ = cancel_.exchange(false);
  index_.reset();
  if (!ok) {
    archived_ = FileSpool(options_.spool_folder);
    return -1;
  }
  if (events_.on_complete) events_.on_complete(added);
  return added;
}
