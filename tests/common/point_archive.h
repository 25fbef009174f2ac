#pragma once
// A full archive of a folder, as a run makes one: its paths kept and a restore index at its end,
// named for the task "T" at 2026-01-02 03:04:05. A test changes what it needs (password, AES,
// level, no index) before it packs.
#include <gtest/gtest.h>

#include <QString>

#include "archive/zip_archiver.h"

namespace hktest {

inline ZipOptions FullPoint(const QString& sourceFolder, const QString& zipName) {
  ZipOptions z;
  z.zip_name = zipName;
  z.store_paths = true;
  z.files_to_add.push_back({sourceFolder + QStringLiteral("/*.*"), true});
  z.restore_index = true;
  z.restore_header = {QStringLiteral("T"), QStringLiteral("full"), QStringLiteral("2026-01-02 03:04:05"), {}};
  return z;
}

// Packs it; a failure of the test when nothing was packed.
inline void Pack(const ZipOptions& z) {
  ZipArchiver archiver(z);
  EXPECT_GT(archiver.Zip(), 0) << archiver.ErrorText().toStdString();
}

}  // namespace hktest
