#include "delivery/disc_burner.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>

// libburn declares itself inside namespace burn for C++; libisoburn expects to find it there.
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
using namespace burn;  // NOLINT: libisoburn.h names libburn's types unqualified
#include <libisoburn/libisoburn.h>

#include "platform/system_info.h"
#include "settings/run_context.h"
#include "shared/event_log.h"
#include "shared/run_progress.h"

namespace {

constexpr int kSectorBytes = 2048;
constexpr int kProfileDvdRam = 0x12;
constexpr int kPollMs = 50;             // how often the burn thread looks at the drive
constexpr int kMaxDrivesPerGroup = 10;  // the identifier's numbers are single digits
constexpr int kScanLimitSeconds = 120;  // a system scan that takes longer has failed
constexpr int kWriteAttempts = 100;     // offers of a write the drive refused while still busy
constexpr int kWriterEndSeconds = 600;  // a write thread that outlasts its drive's idle state this long hangs
constexpr std::size_t kVerifyChunk = 1 << 20;
constexpr int kReadTileBlocks = 32;
constexpr int kNamedFiles = 10;  // a log line names this many of a disc's files at most
// Closing a session or erasing reports no progress of its own on many drives; for this long
// (in looks at the drive) the work counts as moving.
constexpr int kQuietWorkPolls = 5 * 60 * 1000 / kPollMs;
const char* const kMessagePrefix = "hoardkeep : ";

// The first drive group is the system's optical drives, the second the image files named in
// HOARDKEEP_EXTRA_DRIVES.
constexpr int kSystemDrives = 0;
constexpr int kExtraDrives = 1;

const QString kStartedLine = QStringLiteral("Burning data to the CD/DVD has been started...");
const QString kStartFailedLine = QStringLiteral("Burning data to the CD/DVD has failed");
const QString kCheckingLine = QStringLiteral("Checking the CD/DVD before burning data...");
const QString kCheckFailedLine = QStringLiteral("Checking the CD/DVD has failed");

struct FoundDrive {
  QString id;
  QString address;
  bool recordable = false;
};

struct Detection {
  enum class Scan { Done, Failed, Unfinished } scan = Scan::Done;
  std::vector<FoundDrive> drives;
};

QString Trimmed(const char* text) { return QString::fromLocal8Bit(text).simplified(); }

// What the libraries queued since the last look: the newest text worth a log line, and whether
// libburn's write thread said it has ended or that it refused to start.
struct LibraryNews {
  QString last;
  bool writerEnded = false;
  bool writeRefused = false;
};

// libburn's message codes for "Write thread on drive ... ended" and "A drive operation is still
// going on (want to write)".
constexpr int kWriterEndedCode = 0x00020178;
constexpr int kWriteRefusedCode = 0x00020102;

LibraryNews TakeLibraryNews() {
  LibraryNews news;
  int code = 0, os_errno = 0;
  char text[BURN_MSGS_MESSAGE_LEN];
  char severity[80];
  while (burn_msgs_obtain(const_cast<char*>("DEBUG"), &code, text, &os_errno, severity) > 0) {
    if (code == kWriterEndedCode) news.writerEnded = true;
    if (code == kWriteRefusedCode) news.writeRefused = true;
    const QByteArray level(severity);
    if (level == "SORRY" || level == "MISHAP" || level == "FAILURE" || level == "FATAL" || level == "ABORT")
      news.last = QString::fromLocal8Bit(text).trimmed();
  }
  return news;
}

// The newest message libburn, libisofs or libisoburn queued, to say why something failed.
QString LastLibraryMessage() { return TakeLibraryNews().last; }

// The image files named in HOARDKEEP_EXTRA_DRIVES, separated by ";" (paths keep their colons).
QStringList ExtraDriveAddresses() {
  QStringList out;
  for (const QString& part : qEnvironmentVariable("HOARDKEEP_EXTRA_DRIVES").split(QLatin1Char(';'))) {
    const QString entry = part.trimmed();
    if (entry.startsWith(QLatin1String("stdio:")) && entry.size() > 6) out << entry;
  }
  return out;
}

QString Identifier(int group, int index, const QString& name) {
  return QStringLiteral("%1,%2,0 %3").arg(group).arg(index).arg(name);
}

// libburn scans on a worker of its own and answers 0 until that worker has ended; the scan has
// to be asked again until it does, or the unfinished scan keeps every drive busy. A drive that
// hangs the scan for longer than the bound leaves it unfinished: detection has failed then, and
// the next detection goes on with the same scan instead of starting another.
Detection::Scan ScanSystemDrives(std::vector<FoundDrive>* found) {
  burn_drive_info* infos = nullptr;
  unsigned int count = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kScanLimitSeconds);
  int r;
  while ((r = burn_drive_scan(&infos, &count)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return Detection::Scan::Unfinished;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  if (r < 0) {
    if (infos) burn_drive_info_free(infos);
    return Detection::Scan::Failed;
  }
  for (unsigned int i = 0; i < count; ++i) {
    char adr[BURN_DRIVE_ADR_LEN] = {};
    burn_drive_get_adr(&infos[i], adr);
    const QString name = (Trimmed(infos[i].vendor) + QLatin1Char(' ') + Trimmed(infos[i].product)).trimmed() +
                         QStringLiteral(" (") + QString::fromLocal8Bit(adr) + QLatin1Char(')');
    if (i < static_cast<unsigned>(kMaxDrivesPerGroup))
      found->push_back({Identifier(kSystemDrives, static_cast<int>(i), name), QString::fromLocal8Bit(adr),
                        infos[i].write_cdr || infos[i].write_dvdr || infos[i].write_dvdram});
    // Scanned drives stay locked until forgotten; the burn acquires its drive by address.
    burn_drive_info_forget(&infos[i], 0);
  }
  if (infos) burn_drive_info_free(infos);
  return Detection::Scan::Done;
}

// Runs on a thread of its own: the system scan can take seconds.
Detection ScanDrives(bool scanSystem, const QStringList& extras) {
  Detection d;
  // A machine without optical drives finishes its scan with none; that is no error.
  if (scanSystem) d.scan = ScanSystemDrives(&d.drives);
  // Image drives are acquired only once no scan holds the library busy.
  if (d.scan != Detection::Scan::Done) return d;
  int index = 0;
  for (const QString& address : extras) {
    if (index >= kMaxDrivesPerGroup) break;
    FoundDrive f{Identifier(kExtraDrives, index++, address), address, false};
    burn_drive_info* di = nullptr;
    QByteArray adr = QFile::encodeName(address);
    if (isoburn_drive_aquire(&di, adr.data(), 0) > 0) {
      // Only a file that is read and written at random: the archive is read back after writing
      // and each new session takes in the disc's earlier ones.
      f.recordable = burn_drive_get_drive_role(di[0].drive) == 2;
      isoburn_drive_release(di[0].drive, 0);
      burn_drive_info_free(di);
    }
    LastLibraryMessage();
    d.drives.push_back(f);
  }
  return d;
}

}  // namespace

DiscBurner::DiscBurner(const RunContext& run, const UiTexts& texts, EventLog* log, IRunView* view)
    : run_(run), texts_(texts), log_(log), view_(view) {}

DiscBurner::~DiscBurner() {
  stop_flag_.store(1);
  if (worker_.joinable()) worker_.join();
  if (initialized_) isoburn_finish();
}

void DiscBurner::Log(const QString& text) {
  if (log_) log_->LogEvent(text);
}

bool DiscBurner::Initialize() {
  if (initialized_) return true;
  char message[1024] = {};
  if (!isoburn_initialize(message, 0)) return false;
  // Messages are queued for the log, never printed on the terminal.
  burn_msgs_set_severities(const_cast<char*>("DEBUG"), const_cast<char*>("NEVER"), const_cast<char*>(kMessagePrefix));
  initialized_ = true;
  return true;
}

int DiscBurner::DetectDevices(const QString& wanted) {
  // The drive of a running burn stays as it is; the lists of the last detection stand.
  if (!running_.load()) return Detect(wanted);
  if (drive_list_.isEmpty()) return kDetectNone;
  return kDetectSelected;
}

int DiscBurner::Detect(const QString& wanted) {
  if (!Initialize()) return kDetectError;
  // Scanning takes a while on a real drive: a run does it on its worker.
  const Detection found = ScanDrives(scan_system_drives_, ExtraDriveAddresses());
  device_list_.clear();
  drive_list_.clear();
  addresses_.clear();
  if (found.scan == Detection::Scan::Unfinished) {
    Log(QStringLiteral("The search for CD/DVD drives has not finished"));
    return kDetectError;
  }
  if (found.scan == Detection::Scan::Failed) return kDetectError;
  for (const FoundDrive& f : found.drives) {
    device_list_ << f.id;
    if (!f.recordable) continue;
    drive_list_ << f.id;
    addresses_.insert(f.id, f.address);
  }
  if (drive_list_.isEmpty()) return kDetectNone;
  selected_device_ = drive_list_.contains(wanted) ? wanted : drive_list_.first();
  return kDetectSelected;
}

QStringList DiscBurner::DetectForEditor(QString* message) {
  const int r = DetectDevices(QString());
  if (message) *message = r == kDetectError ? kBurnDetectErrorText : r == kDetectNone ? kNoBurnDevicesText : QString();
  return r == kDetectSelected ? drive_list_ : QStringList();
}

std::function<QStringList()> DiscBurner::EditorDetection(IMessages* messages) {
  return [this, messages] {
    QString message;
    const QStringList drives = DetectForEditor(&message);
    if (!message.isEmpty() && messages) messages->ShowMessage(message, MessageIcon::Warning);
    return drives;
  };
}

void DiscBurner::SelectDevice(const QString& id) {
  if (!running_.load()) selected_device_ = id;
}

void DiscBurner::SetArchive(const QString& path) { archive_path_ = path; }

DiscResult DiscBurner::BurnArchive(const QString& device) {
  burn_state_ = DiscResult::InProgress;
  ++job_;
  if (running_.load()) {
    // An earlier burn the run gave up on still holds the drive.
    Log(kStartFailedLine);
    Log(QStringLiteral("The CD/DVD drive is still busy with an earlier burn"));
    burn_state_ = DiscResult::WriteError;
    return DiscResult::InProgress;
  }
  const int found = DetectDevices(device);
  if (found == kDetectError) {
    Log(QStringLiteral("An error occurred while detecting recordable devices in the system"));
    return DiscResult::DetectError;
  }
  if (found == kDetectNone) {
    Log(QStringLiteral("No recordable devices have been detected in the system"));
    return DiscResult::NoDevice;
  }
  if (run_.stop_requested || run_.stop_all_requested) {
    // Stopped while the drives were being found; Stop has said so in the log.
    burn_state_ = DiscResult::Stopped;
    return DiscResult::InProgress;
  }
  stop_flag_.store(0);
  erasing_.store(false);
  erase_percent_.store(0);
  bytes_written_.store(0);
  verified_bytes_.store(0);
  image_sectors_.store(0);
  if (view_) view_->SetProgress(0, 100);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  if (worker_.joinable()) worker_.join();
  Job job;
  job.address = QFile::encodeName(addresses_.value(selected_device_)).toStdString();
  job.archive = QFile::encodeName(archive_path_).toStdString();
  job.name = QFileInfo(archive_path_).fileName().toStdString();
  job.rewritable_images = images_rewritable_;
  job.image_bytes = image_bytes_;
  job.may_lose = may_lose_;
  job.texts = {texts_.lng_disc_no_room, texts_.lng_disc_too_large, texts_.lng_disc_not_erased,
               texts_.lng_disc_erase_for_room};
  job.number = job_;
  running_.store(true);
  worker_ = std::thread([this, job] { Work(job); });
  return DiscResult::InProgress;
}

DiscResult DiscBurner::BurnState() {
  HandleEvents();
  if (burn_state_ == DiscResult::InProgress) TimerCDDVD();
  return burn_state_;
}

void DiscBurner::AbortBurn() { stop_flag_.store(1); }

long long DiscBurner::DriveProgress() {
  return steps_.load() + erase_percent_.load() + bytes_written_.load() + verified_bytes_.load();
}

void DiscBurner::TimerCDDVD() {
  if (!view_) return;
  if (erasing_.load())
    ShowEraseProgress(*view_, RunningTask(run_, texts_), erase_percent_.load());
  else if (image_sectors_.load() > 0)
    ShowBurnProgress(*view_, RunningTask(run_, texts_), bytes_written_.load(), image_sectors_.load());
}

QString DiscBurner::ReportLineDisc(DiscResult result, const QString& time) {
  const QString t = QStringLiteral(". Time: ") + time;
  switch (result) {
    case DiscResult::DetectError:
      return QStringLiteral(" - An error occurred while detecting recordable devices in the system") + t;
    case DiscResult::NoDevice: return QStringLiteral(" - No recordable devices are detected") + t;
    case DiscResult::Done: return QStringLiteral(" - Burning data to the CD/DVD has been successfully completed") + t;
    case DiscResult::WriteError: return QStringLiteral(" - An error occurred while writing data to the CD/DVD") + t;
    case DiscResult::Stopped:
      return QStringLiteral(" - Writing data to the CD/DVD has been interrupted by the user '") +
             platform::UserName().toHtmlEscaped() + QLatin1Char('\'') + t;
    case DiscResult::PreparationStopped:
      return QStringLiteral(" - Preparing data for writing to the CD/DVD has been interrupted by the user '") +
             platform::UserName().toHtmlEscaped() + QLatin1Char('\'') + t;
    case DiscResult::PreparationFailed:
      return QStringLiteral(" - An error occurred while preparing data for writing to the CD/DVD") + t;
    case DiscResult::NotRun:
    case DiscResult::InProgress: break;
  }
  return QString();
}

void DiscBurner::Post(Event e, int job) {
  e.job = job;
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(e));
}

void DiscBurner::HandleEvents() {
  std::vector<Event> events;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events.swap(events_);
  }
  for (const Event& e : events) {
    if (e.job != job_) continue;
    switch (e.kind) {
      case EventKind::Log: Log(e.text); break;
      case EventKind::EraseStarted: Log(kCheckingLine); break;
      case EventKind::EraseDone:
        // Only a stop during the erase reaches here: the burn did not start.
        Log((run_.stop_all_requested ? texts_.lng_RunStopAll : texts_.lng_Break_Current) + QLatin1Char(' ') +
            platform::UserName());
        burn_state_ = DiscResult::Stopped;
        break;
      case EventKind::BurnStarted:
        Log(kStartedLine);
        if (view_) view_->SetProgress(0, e.sectors);
        break;
      case EventKind::FinalizingTrack: Log(QStringLiteral("Finishing burning data to the CD/DVD...")); break;
      case EventKind::WriteDone:
        if (e.text.isEmpty()) {
          Log(QStringLiteral("Burning data to the CD/DVD has been successfully completed"));
          burn_state_ = DiscResult::Done;
        } else if (e.stopped) {
          Log(QStringLiteral("Burning data to the CD/DVD has been interrupted by the user: ") + platform::UserName());
          burn_state_ = DiscResult::Stopped;
        } else {
          Log(QStringLiteral("There was an error while burning data to the CD/DVD"));
          burn_state_ = DiscResult::WriteError;
        }
        break;
      case EventKind::Failed:
        // The burn never started: the stage ends here instead of waiting for a write that
        // will not come.
        Log(e.erase ? kCheckFailedLine : kStartFailedLine);
        if (!e.text.isEmpty()) Log(e.text);
        burn_state_ = DiscResult::WriteError;
        break;
    }
  }
  if (burn_state_ != DiscResult::InProgress && !running_.load() && worker_.joinable()) worker_.join();
}

namespace {

// A file of a disc's tree: its path below the root and its size. What is no plain file (a link,
// a device, a boot catalog) is never kept anywhere else.
struct DiscFile {
  QString path;
  long long bytes = 0;
  bool plain = true;
};

void CollectFiles(IsoDir* dir, const QString& prefix, std::vector<DiscFile>* out) {
  IsoDirIter* it = nullptr;
  if (iso_dir_get_children(dir, &it) < 0) {
    out->push_back({prefix, 0, false});
    return;
  }
  IsoNode* node = nullptr;
  while (iso_dir_iter_next(it, &node) == 1) {
    const QString path = prefix + QString::fromUtf8(iso_node_get_name(node));
    if (iso_node_get_type(node) == LIBISO_DIR)
      CollectFiles(reinterpret_cast<IsoDir*>(node), path + QLatin1Char('/'), out);
    else if (iso_node_get_type(node) == LIBISO_FILE)
      out->push_back({path, static_cast<long long>(iso_file_get_size(reinterpret_cast<IsoFile*>(node))), true});
    else
      out->push_back({path, 0, false});
  }
  iso_dir_iter_free(it);
}

// A session made ready to write: what libisoburn prepared, the write options, the block the
// session begins at, its size, and the room the disc has from there and in all, in bytes.
struct PreparedSession {
  burn_disc* disc = nullptr;
  burn_write_opts* wopts = nullptr;
  int start = -1;
  int sectors = 0;
  long long room = 0;
  long long whole = 0;
};

// Compares the named file in the root of the image with the local file, block after block.
// 1 equal, 0 different or unreadable, -1 stopped.
int CompareFile(IsoImage* image, const std::string& name, const std::string& local, const std::atomic<int>& stop,
                std::atomic<long long>& done) {
  int result = 0;
  IsoNode* node = nullptr;
  if (iso_dir_get_node(iso_image_get_root(image), name.c_str(), &node) != 1 || iso_node_get_type(node) != LIBISO_FILE)
    return 0;
  IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
  std::ifstream file(local, std::ios::binary);
  if (!stream || !file || iso_stream_open(stream) < 0) return 0;
  std::vector<char> a(kVerifyChunk), b(kVerifyChunk);
  result = 1;
  for (;;) {
    if (stop.load() != 0) {
      result = -1;
      break;
    }
    std::size_t got = 0;
    while (got < a.size()) {
      const int n = iso_stream_read(stream, a.data() + got, a.size() - got);
      if (n < 0) {
        result = 0;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (result == 0) break;
    file.read(b.data(), static_cast<std::streamsize>(b.size()));
    const auto have = static_cast<std::size_t>(file.gcount());
    if (have != got || !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got), b.begin())) {
      result = 0;
      break;
    }
    done.fetch_add(static_cast<long long>(got));
    if (got < a.size()) break;
  }
  iso_stream_close(stream);
  return result;
}

// Reads the image of the disc in the drive as the next session takes it in: without the
// ISO 9660:1999 tree, which nothing of ours writes. Above 0 when read.
int ReadDiscImage(burn_drive* drive, IsoImage** image) {
  isoburn_read_opts* ropts = nullptr;
  if (isoburn_ropt_new(&ropts, 0) <= 0) return 0;
  isoburn_ropt_set_extensions(ropts, isoburn_ropt_noiso1999);
  const int read = isoburn_read_image(drive, ropts, image);
  isoburn_ropt_destroy(&ropts, 0);
  return read;
}

// The blocks of the grabbed drive, read in tiles, as libisofs reads an image.
struct DriveBlocks {
  burn_drive* drive = nullptr;
  std::vector<char> tile = std::vector<char>(static_cast<std::size_t>(kReadTileBlocks) * kSectorBytes);
  uint32_t first = 0;  // the tile's first block
  int count = 0;       // blocks in the tile

  static int Open(IsoDataSource*) { return 1; }
  static int Close(IsoDataSource*) { return 1; }
  static void Free(IsoDataSource*) {}
  static int Read(IsoDataSource* src, uint32_t lba, uint8_t* buffer) {
    auto* self = static_cast<DriveBlocks*>(src->data);
    if (lba < self->first || lba >= self->first + static_cast<uint32_t>(self->count)) {
      self->first = lba;
      self->count = 0;
      off_t got = 0;
      // Near the end of what is written a whole tile may not be readable; one block is.
      for (int blocks : {kReadTileBlocks, 1}) {
        if (burn_read_data(self->drive, static_cast<off_t>(lba) * kSectorBytes, self->tile.data(),
                           static_cast<off_t>(blocks) * kSectorBytes, &got, 2 | 4) > 0) {
          self->count = blocks;
          break;
        }
      }
      if (self->count == 0) return ISO_DATA_SOURCE_MISHAP;
    }
    std::memcpy(buffer, self->tile.data() + static_cast<std::size_t>(lba - self->first) * kSectorBytes, kSectorBytes);
    return 1;
  }
};

// Reads the named file of the session that starts at block start, as written on the drive, and
// compares it with the local file. The session is read where it was written, not through the
// disc's table of sessions: on overwritable media that table still names the previous session
// until the new one is activated. 1 equal, 0 different or unreadable, -1 stopped.
int CompareWithSession(burn_drive* drive, int start, const std::string& name, const std::string& local,
                       const std::atomic<int>& stop, std::atomic<long long>& done) {
  DriveBlocks blocks;
  blocks.drive = drive;
  IsoDataSource src{};
  src.refcount = 1;
  src.open = DriveBlocks::Open;
  src.close = DriveBlocks::Close;
  src.read_block = DriveBlocks::Read;
  src.free_data = DriveBlocks::Free;
  src.data = &blocks;
  IsoReadOpts* ropts = nullptr;
  if (iso_read_opts_new(&ropts, 0) < 0) return 0;
  iso_read_opts_set_start_block(ropts, static_cast<uint32_t>(start));
  iso_read_opts_set_no_iso1999(ropts, 1);
  IsoImage* image = nullptr;
  int result = 0;
  if (iso_image_new("verify", &image) >= 0) {
    IsoReadImageFeatures* features = nullptr;
    if (iso_image_import(image, &src, ropts, &features) >= 0) {
      result = CompareFile(image, name, local, stop, done);
      iso_read_image_features_destroy(features);
    }
    iso_image_unref(image);
  }
  iso_read_opts_free(ropts);
  return result;
}

}  // namespace

void DiscBurner::Work(const Job& job) {
  auto post = [this, &job](Event e) { Post(std::move(e), job.number); };
  auto step = [this] { steps_.fetch_add(1); };
  auto waitIdle = [this, &post](burn_drive* d, bool erasing, bool* cancelled) {
    burn_progress p{};
    bool finalizing = false;
    int quietPolls = 0;
    for (;;) {
      const burn_drive_status s = burn_drive_get_status(d, &p);
      if (s == BURN_DRIVE_IDLE) break;
      const bool quiet = erasing || s == BURN_DRIVE_CLOSING_TRACK || s == BURN_DRIVE_CLOSING_SESSION;
      if (quiet && quietPolls++ < kQuietWorkPolls) steps_.fetch_add(1);
      if (while_working_) while_working_(erasing);
      if (erasing) {
        if (p.sectors > 0) erase_percent_.store(static_cast<int>(100LL * p.sector / p.sectors));
      } else {
        bytes_written_.store(static_cast<long long>(p.sector) * kSectorBytes);
        if ((s == BURN_DRIVE_CLOSING_TRACK || s == BURN_DRIVE_CLOSING_SESSION) && !finalizing) {
          finalizing = true;
          post({EventKind::FinalizingTrack, QString()});
        }
        if (cancelled && !*cancelled && stop_flag_.load() != 0) {
          *cancelled = true;
          burn_drive_cancel(d);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return finalizing;
  };

  burn_drive_info* infos = nullptr;
  std::string address = job.address;
  if (isoburn_drive_aquire(&infos, address.data(), 1) <= 0) {
    const QString library = LastLibraryMessage();
    running_.store(false);
    post({EventKind::Failed, QStringLiteral("The CD/DVD drive cannot be opened") +
                                 (library.isEmpty() ? QString() : QStringLiteral(": ") + library)});
    return;
  }
  burn_drive* drive = infos[0].drive;
  step();
  // The drive is free before the outcome is told, so the next burn finds it released. The disc
  // comes out of a real drive at the end, as it always did.
  auto end = [&](Event e, bool eject = true) {
    isoburn_drive_release(drive, eject ? 1 : 0);
    burn_drive_info_free(infos);
    LastLibraryMessage();
    running_.store(false);
    post(std::move(e));
  };
  // The burn never started; the reason, with the library's own word on it, goes to the log.
  auto fail = [&](const QString& reason, bool erase = false) {
    const QString library = LastLibraryMessage();
    Event e{EventKind::Failed, library.isEmpty() ? reason : reason + QStringLiteral(": ") + library};
    e.erase = erase;
    end(std::move(e));
  };

  burn_drive_set_speed(drive, 0, 0);
  int profile = 0;
  char profileName[80] = {};
  burn_disc_get_profile(drive, &profile, profileName);
  const int role = burn_drive_get_drive_role(drive);
  const bool rewritable =
      burn_disc_erasable(drive) || profile == kProfileDvdRam || (role == 2 && job.rewritable_images);
  const burn_disc_status status = isoburn_disc_get_status(drive);
  if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) {
    fail(QStringLiteral("There is no usable CD/DVD in the drive"));
    return;
  }

  IsoImage* image = nullptr;
  // Each new session takes in the tree of the last one, so every file on the disc stays in view.
  // A rewritable disc is written the same way: an erase before every write would leave nothing
  // at all when the write then fails.
  const int read = ReadDiscImage(drive, &image);
  step();
  if (read <= 0 || !image) {
    if (image) iso_image_unref(image);
    fail(QStringLiteral("The contents of the CD/DVD cannot be read"));
    return;
  }
  if (status == BURN_DISC_FULL && !rewritable) {
    iso_image_unref(image);
    fail(QStringLiteral("The CD/DVD is closed: no session can be added to it"));
    return;
  }
  // What the disc holds before the archive joins it, for the question whether it may be erased.
  std::vector<DiscFile> held;
  if (rewritable && status != BURN_DISC_BLANK) CollectFiles(iso_image_get_root(image), QString(), &held);

  PreparedSession session;
  auto dropPrepared = [&] {
    if (!session.disc) return;
    isoburn_cancel_prepared_write(drive, nullptr, 0);
    burn_write_opts_free(session.wopts);
    burn_disc_free(session.disc);
    session = PreparedSession{};
  };
  // The archive goes into the root folder of image (one of the same name is replaced), and the
  // session is made ready. Empty when ready, else why not.
  auto prepare = [&](IsoImage* tree) -> QString {
    IsoDir* root = iso_image_get_root(tree);
    IsoNode* old = nullptr;
    if (iso_dir_get_node(root, job.name.c_str(), &old) == 1) iso_node_remove(old);
    const bool added = iso_tree_add_new_node(tree, root, job.name.c_str(), job.archive.c_str(), nullptr) >= 0;
    iso_image_unref(tree);  // the drive keeps its own reference
    if (!added) return QStringLiteral("The backup cannot be added to the CD/DVD");
    isoburn_imgen_opts* gopts = nullptr;
    isoburn_igopt_new(&gopts, 0);
    isoburn_igopt_set_level(gopts, 3);  // archives of 4 GiB and more
    isoburn_igopt_set_extensions(gopts, isoburn_igopt_rockridge | isoburn_igopt_joliet);
    isoburn_igopt_set_relaxed(gopts, isoburn_igopt_joliet_long_names | isoburn_igopt_allow_deep_paths);
    const int prepared = isoburn_prepare_disc(drive, &session.disc, gopts);
    isoburn_igopt_destroy(&gopts, 0);
    if (prepared <= 0 || !session.disc) {
      session.disc = nullptr;
      return QStringLiteral("The session cannot be prepared");
    }
    session.wopts = burn_write_opts_new(drive);
    burn_write_opts_set_multi(session.wopts, 1);  // the disc stays open for the next backup
    burn_write_opts_set_underrun_proof(session.wopts, 1);
    burn_write_opts_set_perform_opc(session.wopts, 0);
    // Where the new session begins: it is read back from there before the disc is told about it.
    int lba = 0;
    if (isoburn_disc_track_lba_nwa(drive, session.wopts, 0, &lba, &session.start) <= 0 || session.start < 0) {
      dropPrepared();
      return QStringLiteral("The session cannot be placed");
    }
    session.sectors = burn_disc_get_sectors(session.disc);
    session.room = static_cast<long long>(isoburn_disc_available_space(drive, session.wopts));
    const long long before = static_cast<long long>(session.start) * kSectorBytes;
    if (role == 2 && job.image_bytes > 0) session.room = std::min(session.room, job.image_bytes - before);
    session.whole = session.room + before;
    return QString();
  };
  auto fits = [&] { return static_cast<long long>(session.sectors) * kSectorBytes <= session.room; };
  auto tooLarge = [&] { return static_cast<long long>(session.sectors) * kSectorBytes > session.whole; };

  QString why = status == BURN_DISC_FULL ? QString() : prepare(image);
  if (!why.isEmpty()) {
    fail(why);
    return;
  }
  if (status == BURN_DISC_FULL || !fits()) {
    // No room left. Only a rewritable disc can make room, and only by losing all it holds: that
    // is done only when each of its files is kept elsewhere too.
    const bool larger = session.disc && tooLarge();
    dropPrepared();
    if (status == BURN_DISC_FULL) iso_image_unref(image);
    if (larger || !rewritable || status == BURN_DISC_BLANK) {
      fail(larger ? job.texts.too_large : job.texts.no_room);
      return;
    }
    QStringList nowhereElse;
    for (const DiscFile& f : held) {
      if (!f.plain || !job.may_lose || !job.may_lose(f.path, f.bytes)) nowhereElse << f.path;
      step();  // a slow folder is work under way too
    }
    if (!nowhereElse.isEmpty()) {
      if (nowhereElse.size() > kNamedFiles) nowhereElse = nowhereElse.mid(0, kNamedFiles) << QStringLiteral("...");
      fail(job.texts.not_erased.arg(nowhereElse.join(QStringLiteral(", "))));
      return;
    }
    post({EventKind::Log, job.texts.erase_for_room});
    post({EventKind::EraseStarted, QString()});
    erasing_.store(true);
    if (while_working_) while_working_(true);
    isoburn_disc_erase(drive, 1);
    waitIdle(drive, true, nullptr);
    erasing_.store(false);
    erase_percent_.store(100);
    step();
    if (stop_flag_.load() != 0) {
      end({EventKind::EraseDone, QString()});
      return;
    }
    burn_drive_info* again = infos;
    if (isoburn_drive_aquire(&again, address.data(), 1 | 256) <= 0 ||
        isoburn_disc_get_status(drive) != BURN_DISC_BLANK) {
      fail(QStringLiteral("The CD/DVD has not been erased"), true);
      return;
    }
    image = nullptr;
    if (ReadDiscImage(drive, &image) <= 0 || !image) {
      if (image) iso_image_unref(image);
      fail(QStringLiteral("The contents of the CD/DVD cannot be read"));
      return;
    }
    why = prepare(image);
    if (why.isEmpty() && !fits()) {
      why = tooLarge() ? job.texts.too_large : job.texts.no_room;
      dropPrepared();
    }
    if (!why.isEmpty()) {
      fail(why);
      return;
    }
  }
  burn_disc* disc = session.disc;
  burn_write_opts* wopts = session.wopts;
  const int start = session.start;

  // Only a drive that nothing else works on takes the write; libburn refuses any other.
  if (burn_drive_get_status(drive, nullptr) != BURN_DRIVE_IDLE) {
    dropPrepared();
    fail(QStringLiteral("The CD/DVD drive is busy"));
    return;
  }
  if (stop_flag_.load() != 0) {  // stopped while the disc was being looked at or the session prepared
    dropPrepared();
    end({EventKind::WriteDone, QStringLiteral("stopped"), true});
    return;
  }
  const int sectors = session.sectors;
  image_sectors_.store(sectors);
  post({EventKind::BurnStarted, QString(), false, sectors});
  step();
  bool cancelled = false, finalized = false;
  LibraryNews news;
  for (int attempt = 1;; ++attempt) {
    isoburn_disc_write(wopts, disc);
    finalized = waitIdle(drive, false, &cancelled);
    // A stopped writer goes on waiting for the image maker, so the maker is stopped as well.
    if (cancelled) isoburn_cancel_prepared_write(drive, nullptr, 0);
    // The drive reports idle a little before libburn's write thread has ended; the drive, the
    // disc and the options are kept until it has.
    news = LibraryNews{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWriterEndSeconds);
    for (;;) {
      const LibraryNews more = TakeLibraryNews();
      if (!more.last.isEmpty()) news.last = more.last;
      news.writerEnded |= more.writerEnded;
      news.writeRefused |= more.writeRefused;
      if (news.writerEnded || news.writeRefused || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // Refused because the thread of an erase was still ending: nothing was started, so the same
    // write is offered again a little later.
    if (!news.writeRefused || news.writerEnded || attempt >= kWriteAttempts || stop_flag_.load() != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  if (!news.writerEnded && !news.writeRefused) {
    // Still running: releasing the drive now would pull it from under the writer. It stays held.
    running_.store(false);
    post({EventKind::Log, QStringLiteral("The CD/DVD drive does not finish writing")});
    post({EventKind::WriteDone, QStringLiteral("write did not end")});
    return;
  }
  // A refused write leaves libburn's own verdict untouched: it never counts as written.
  const bool wroteWell = !cancelled && news.writerEnded && !news.writeRefused && isoburn_drive_wrote_well(drive) > 0;
  const QString writeWhy = news.last;
  if (wroteWell) {
    bytes_written_.store(static_cast<long long>(sectors) * kSectorBytes);
    if (!finalized) post({EventKind::FinalizingTrack, QString()});
    isoburn_sync_after_write(drive, nullptr, 0);
  } else if (!cancelled) {
    // After a failed or refused write the image maker may still wait to hand over data.
    isoburn_cancel_prepared_write(drive, nullptr, 0);
  }
  burn_write_opts_free(wopts);
  burn_disc_free(disc);
  step();
  if (cancelled) {
    end({EventKind::WriteDone, QStringLiteral("stopped"), true});
    return;
  }
  if (!wroteWell) {
    if (!writeWhy.isEmpty()) post({EventKind::Log, writeWhy});
    end({EventKind::WriteDone, writeWhy.isEmpty() ? QStringLiteral("write failed") : writeWhy});
    return;
  }

  // The archive is read back from the new session: a copy that differs is no backup. Until the
  // session is activated, an overwritable disc (DVD+RW, BD-RE, an image file) still opens at the
  // previous session, so a write that failed, was stopped or reads back wrong leaves the earlier
  // backups exactly as reachable as they were.
  if (before_verify_) before_verify_();
  // What the drive knew of the medium when it was grabbed ends where the write began.
  burn_drive_re_assess(drive, 0);
  const int same = CompareWithSession(drive, start, job.name, job.archive, stop_flag_, verified_bytes_);
  step();
  if (same < 0) {
    end({EventKind::WriteDone, QStringLiteral("stopped"), true});
    return;
  }
  if (same == 0) {
    post({EventKind::Log, QStringLiteral("The backup read back from the CD/DVD differs from the archive file: the "
                                         "copy on the CD/DVD cannot be trusted")});
    end({EventKind::WriteDone, QStringLiteral("verification failed")});
    return;
  }
  if (isoburn_activate_session(drive) <= 0) {
    const QString why = LastLibraryMessage();
    post({EventKind::Log, QStringLiteral("The new session cannot be made the current one on the CD/DVD") +
                              (why.isEmpty() ? QString() : QStringLiteral(": ") + why)});
    end({EventKind::WriteDone, QStringLiteral("activation failed")});
    return;
  }
  end({EventKind::WriteDone, QString()});
}
