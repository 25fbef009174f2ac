// Replacing a whole file, and clearing what a replacement cut short by a kill left behind.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/test_util.h"

TEST(FileReplace, LeftoversOfAReplacementGoAndNothingElse) {
  hktest::TempDir dir;
  const QString log = dir.File(QStringLiteral("logs.txt"));
  struct Case {
    const char* name;
    bool leftover;
  };
  // From these cases, only the base name followed by a dot and six letters or digits, in any case,
  // counts as a leftover; seven characters, a hyphen, another base name or a further extension do
  // not.
  const Case cases[] = {
      {"logs.txt.Ab12Cd", true},   {"logs.txt.zzzzzz", true},      {"logs.txt", false},
      {"logs.txt.keep", false},    {"logs.txt.ab12cd7", false},    {"logs.txt.ab-2cd", false},
      {"other.txt.ab12cd", false}, {"logs.txt.ab12cd.bak", false},
  };
  for (const Case& c : cases) hktest::WriteAll(dir.File(QString::fromLatin1(c.name)), "x");
  // Only logs.txt is named, so other.txt.ab12cd must stay even though its tail has the leftover
  // shape.
  platform::RemoveLeftoverReplacements({log});
  for (const Case& c : cases) EXPECT_EQ(QFile::exists(dir.File(QString::fromLatin1(c.name))), !c.leftover) << c.name;
}
