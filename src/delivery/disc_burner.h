#pragma once
// Writing a run's archive to a CD/DVD with libburn, libisofs and libisoburn. The drive work runs
// on threads of its own (libburn's writer and erase threads, and one thread of ours that drives
// them); what it reports is queued and handled on the caller's thread whenever the burn state is
// read, so log lines, the burn state and the progress display only ever change there.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/stage_ports.h"
#include "shared/ui_ports.h"

class EventLog;
struct RunContext;
struct UiTexts;

// The texts the task editor shows when ticking CD-ROM finds no drive or detection fails.
inline const QString kNoBurnDevicesText = QStringLiteral("No devices for burning CDs/DVDs are detected in the system!");
inline const QString kBurnDetectErrorText =
    QStringLiteral("An error occurred while detecting devices for burning CDs/DVDs in the system!");

// Results of DetectDevices.
inline constexpr int kDetectError = 0;
inline constexpr int kDetectSelected = 1;
inline constexpr int kDetectNone = 2;

class DiscBurner : public IDiscStage {
 public:
  // It reads the stop flags and the running task of run, the stop texts of texts, and logs to log
  // (may be null). Progress shows in view (may be null).
  DiscBurner(const RunContext& run, const UiTexts& texts, EventLog* log, IRunView* view = nullptr);
  ~DiscBurner() override;
  DiscBurner(const DiscBurner&) = delete;
  DiscBurner& operator=(const DiscBurner&) = delete;

  // The user stopped the current burn.
  bool StopRequested() const { return stop_flag_.load() != 0; }
  const QStringList& Devices() const { return device_list_; }  // every drive detection found
  // The recordable ones, as the editor's drive list shows them.
  const QStringList& Drives() const { return drive_list_; }
  const QString& SelectedDevice() const { return selected_device_; }  // the identifier a burn uses

  // Whether detection asks the system for its optical drives; the pseudo-drives of
  // HOARDKEEP_EXTRA_DRIVES are always added. Tests leave the machine's drives alone.
  void ScanSystemDrives(bool scan) { scan_system_drives_ = scan; }
  // Image files act as rewritable discs, so the erase rule can be tried on them, and hold this
  // many bytes (0: as much as their file system has room for), so that one can run out of room.
  // Tests set them, or HOARDKEEP_TEST_REWRITABLE_IMAGES=1 and HOARDKEEP_TEST_IMAGE_BYTES for the
  // program.
  void TreatImagesAsRewritable(bool rewritable) { images_rewritable_ = rewritable; }
  void LimitImageBytes(long long bytes) { image_bytes_ = bytes; }
  // Test seams, run on the burn's own thread: as the erase starts and at each look at the drive
  // while it erases or writes (erasing tells which), and before the archive is read back.
  void WhileWorking(std::function<void(bool erasing)> hook) { while_working_ = std::move(hook); }
  void BeforeVerify(std::function<void()> hook) { before_verify_ = std::move(hook); }

  // Finds the drives; the wanted identifier is chosen when it is recordable, else the first
  // one. kDetectError, kDetectSelected or kDetectNone. While a burn runs the drives are not
  // scanned again: the last detection's lists stay and the running burn keeps its drive.
  int DetectDevices(const QString& wanted);
  // The editor's detection: the recordable drives (empty when none), and in message the text to
  // show when there are none or detection failed.
  QStringList DetectForEditor(QString* message);
  // The same as the editor's detect_devices: the recordable drives, with the message for none
  // or for a failed detection shown through messages (may be null).
  std::function<QStringList()> EditorDetection(IMessages* messages);
  void SelectDevice(const QString& id);

  void SetArchive(const QString& path) override;
  void SetMayLose(DiscMayLose mayLose) override { may_lose_ = std::move(mayLose); }
  DiscResult BurnArchive(const QString& device) override;
  DiscResult BurnState() override;
  void AbortBurn() override;
  QString ReportLineDisc(DiscResult result, const QString& time) override;
  long long DriveProgress() override;

  long long BytesWritten() const { return bytes_written_.load(); }
  int ImageSectors() const { return image_sectors_.load(); }
  // True from the start of a burn until its thread has finished with the drive.
  bool Busy() const { return running_.load(); }
  // The progress display: erase percentage, then bytes written against the image size.
  void TimerCDDVD();

 private:
  enum class EventKind { Log, EraseStarted, EraseDone, BurnStarted, FinalizingTrack, WriteDone, Failed };
  struct Event {
    EventKind kind;
    QString text;  // the log line, the error text of WriteDone, the failure's reason
    bool stopped = false;
    int sectors = 0;
    bool erase = false;  // a failure of the erase, not of the write
    int job = 0;         // the burn it belongs to
  };
  // The log texts the burn's thread words its reasons with, taken from the interface texts when
  // the burn starts.
  struct JobTexts {
    QString no_room, too_large, not_erased, erase_for_room;
  };
  struct Job {
    std::string address;
    std::string archive;  // local path
    std::string name;     // name in the disc's root folder
    bool rewritable_images = false;
    long long image_bytes = 0;
    DiscMayLose may_lose;
    JobTexts texts;
    int number = 0;
  };

  bool Initialize();
  int Detect(const QString& wanted);
  void Post(Event e, int job);
  void HandleEvents();
  void Work(const Job& job);
  void Log(const QString& text);
  void Finish();

  const RunContext& run_;
  const UiTexts& texts_;
  EventLog* log_;
  IRunView* const view_;
  std::atomic<int> stop_flag_{0};  // 1 once the user stopped the current burn
  DiscResult burn_state_ = DiscResult::Done;
  QStringList device_list_;
  QStringList drive_list_;
  QString selected_device_;
  QString archive_path_;
  bool scan_system_drives_ = true;
  bool images_rewritable_ = qEnvironmentVariableIntValue("HOARDKEEP_TEST_REWRITABLE_IMAGES") != 0;
  long long image_bytes_ = qEnvironmentVariable("HOARDKEEP_TEST_IMAGE_BYTES").toLongLong();
  // Which of a rewritable disc's files may be lost when the disc must be erased for room; the
  // run sets it for each burn. Without it a disc that is full is never erased.
  DiscMayLose may_lose_;
  std::function<void(bool erasing)> while_working_;
  std::function<void()> before_verify_;
  bool initialized_ = false;
  QHash<QString, QString> addresses_;  // identifier -> libburn address
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::vector<Event> events_;
  int job_ = 0;  // the burn whose events count; an abandoned burn's later events do not
  std::atomic<bool> erasing_{false};
  std::atomic<int> erase_percent_{0};
  std::atomic<long long> bytes_written_{0};
  std::atomic<long long> verified_bytes_{0};
  std::atomic<int> image_sectors_{0};
  std::atomic<int> steps_{0};
};
