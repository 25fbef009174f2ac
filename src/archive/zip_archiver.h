#pragma once
// The ZIP component of a run: one archive from a list of entries to add (files, or folder + mask,
// always recursive), entries to exclude, attribute filters, names stored without compression,
// pack level, password, per-file and progress events, cancel. Made for one archive: all it packs
// by comes with its options, nothing is left over from an earlier one.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/file_spool.h"
#include "archive/restore_index_writer.h"
#include "platform/file_walk.h"

// What an archive is built from and how.
struct ZipOptions {
  QString zip_name;  // the archive to build
  // Where the lists of a large archive wait on disk; the system's temporary folder when empty.
  QString spool_folder;
  QString password;
  bool aes = false;  // with a password: WinZip AES-256 instead of classic ZIP encryption
  int pack_level = 1;
  bool store_paths = false;    // store folders with the names
  bool add_dir_names = false;  // and add the folders themselves as entries
  bool include_read_only = false;
  bool include_hidden = false;
  bool include_system = false;  // system files (sockets, FIFOs, devices) are never stored
  QStringList no_compress;      // name masks of files stored as they are
  // What to take, in order. A folder entry is a folder + "/" + include mask and always means
  // every matching file in the folder and all its subfolders, whatever the mask looks like.
  // Any other entry is taken as it is on disk: a file, a folder (all of it), or a folder + "/"
  // + a mask with a wildcard.
  struct Source {
    QString entry;
    bool folder = false;
  };
  std::vector<Source> files_to_add;
  QStringList exclude_list;
  // When set, the archive ends with the restore index (RestoreIndexWriter), not encrypted, so
  // that its points can be listed without the password.
  bool restore_index = false;
  RestoreIndexHeader restore_header;
  long long restore_index_mtime_s = 0;
};

// What the archiver tells while it packs; each may be left empty.
struct ZipEvents {
  // Before a file is taken: may set skip to leave it out; info is what the walk saw of it.
  std::function<void(const std::string& path, const platform::NodeInfo& info, bool& skip)> on_start_file;
  std::function<void(int percent)> on_total_percent;
  // The file being packed and the bytes packed so far: at each file and after each chunk.
  std::function<void(const std::string& path, long long bytesDone)> on_file_progress;
  std::function<void(int count)> on_complete;
  std::function<void()> on_idle;                       // between files and chunks
  std::function<void(const QString& line)> on_notice;  // what the log should know
  // Asked between files and chunks, after on_idle: true stops the packing (Cancelled()).
  std::function<bool()> stop_asked;
};

class ZipArchiver {
 public:
  explicit ZipArchiver(ZipOptions options, ZipEvents events = {});

  // Builds the archive. Returns the number of files added, or -1 with ErrorText() set; the
  // archive then does not exist. The archive takes its name only once it is complete; when that
  // name was taken meanwhile, the next free one (FinalName()).
  int Zip();
  // Asks a running Zip to stop at the next chunk; it then fails with Cancelled().
  void CancelTheOperation() { cancel_ = true; }

  const ZipOptions& Options() const { return options_; }
  const QString& ErrorText() const { return error_; }
  bool Cancelled() const { return cancelled_; }
  const QString& FinalName() const { return final_name_; }
  // The files in the finished archive whose content did not change while they were read, with
  // what they looked like; the change tracking records these.
  // Handed over once: the list is the caller's afterwards.
  FileSpool TakeArchivedFiles() { return std::exchange(archived_, FileSpool()); }
  // Entries of files_to_add that named nothing there (or a folder that could not be opened), and
  // the files or folders under the sources that could not be read, of the last Zip.
  const QStringList& MissingSources() const { return missing_; }
  const QStringList& UnreadablePaths() const { return unreadable_; }

  // Read size of one chunk; also the granularity of cancel and progress.
  static constexpr long long kChunk = 1 << 20;

 private:
  bool Collect(FileSpool* plan, long long* totalBytes);
  std::string StoredName(const SpoolItem& it) const;  // the name inside the archive, UTF-8
  bool Write(FileSpool& plan, long long totalBytes, int* added);
  void Notice(const QString& line);
  bool Fail(const QString& why);
  // Whether a stop was asked for, by CancelTheOperation or stop_asked.
  bool Stopping();

  const ZipOptions options_;
  const ZipEvents events_;
  std::atomic<bool> cancel_{false};
  bool cancelled_ = false;
  QString error_;
  QString final_name_;
  FileSpool archived_;
  std::unique_ptr<RestoreIndexWriter> index_;
  QStringList missing_, unreadable_;
};

// A source path as the walk and the change record see it: absolute, cleaned (no "." or ".."),
// in the file system's bytes.
std::string SourcePathBytes(const QString& path);

// Next free archive name: "x.zip", then "x_2.zip", "x_3.zip" ...
std::string NextFreeName(const std::string& path, int attempt);
