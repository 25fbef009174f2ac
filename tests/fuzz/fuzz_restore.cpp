// Any bytes as an archive of a task: the whole restore of its newest point into a folder, with
// a link planted inside it that leads out. Fails when anything outside the folder is made,
// changed or removed.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "restore/restore_catalog.h"
#include "restore/restore_job.h"

namespace fs = std::filesystem;

namespace {

// The sandbox: the archive's folder, the target with its planted link, and a file beside them
// that must stay as it is.
struct Sandbox {
  std::string root, target, outside;
  Sandbox() {
    root =
        QFile::encodeName(QFileInfo(WriteFuzzInput("Fuzz_2025-03-01_10-00-00.zip", nullptr, 0)).path()).toStdString() +
        "/sandbox";
    target = root + "/target";
    outside = root + "/outside";
    fs::create_directories(outside);
    std::FILE* f = std::fopen((outside + "/secret").c_str(), "w");
    if (!f) std::abort();
    std::fputs("mine", f);
    std::fclose(f);
    ::chmod((outside + "/secret").c_str(), 0600);
    ::chmod(outside.c_str(), 0700);
  }
  void Plant() const {
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::create_directories(target + "/home");
    fs::create_symlink(outside, target + "/home/u", ec);
    fs::create_symlink(outside, target + "/a", ec);
  }
  // Everything under root but the target is as it was set up.
  void Check() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string p = it->path().string();
      if (p == target) {
        it.disable_recursion_pending();
        continue;
      }
      if (p != outside && p != outside + "/secret") std::abort();
    }
    struct stat st {};
    if (::stat((outside + "/secret").c_str(), &st) != 0 || (st.st_mode & 07777) != 0600 || st.st_size != 4)
      std::abort();
    if (::stat(outside.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Sandbox box;
  const QString path = WriteFuzzInput("Fuzz_2025-03-01_10-00-00.zip", data, size);
  box.Plant();
  RestoreCatalog catalog(QStringLiteral("Fuzz"));
  catalog.Scan(QFileInfo(path).path());
  const std::vector<RestorePoint> points = catalog.Points();
  if (!points.empty()) {
    RestoreOptions options;
    options.to = QFile::decodeName(QByteArray::fromStdString(box.target));
    options.existing = RestoreOptions::Existing::Overwrite;
    RestoreJob job;
    job.Run(catalog, points.back(), options);
  }
  box.Check();
  return 0;
}
