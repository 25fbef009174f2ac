// The language files: what we ship, how they reach the program folder, the member texts they
// set, and the order of the texts they hand to the windows.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "engine/app_core.h"
#include "engine/headless_host.h"
#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "platform/rtf.h"
#include "settings/language_table.h"

namespace {

// The files as shipped, in the source tree.
const QString kShipped = QDir::cleanPath(QStringLiteral(HK_TEST_DATA "/../../data/lang")) + QLatin1Char('/');

// The fixture builds a temporary "prog/" folder as the program path and attaches a fake view, so
// every text the language file sends to a window lands in `view.texts`. The member `folder` is
// built from `dir`, which works because `dir` is declared first.
struct LanguageFolder {
  hktest::TempDir dir;
  QString folder = dir.Path() + QStringLiteral("/prog/");
  hktest::ProgramValues data;
  hktest::FakeLanguageView view;
  LanguageFolder() {
    QDir().mkpath(folder);
    data.paths.program = folder;
    data.language_file.SetView(&view);
  }
  void Write(const QString& name, const QByteArray& text) { hktest::WriteAll(folder + name, text); }
};

// Both parts are lowercased and joined with '/', so ("Name_Head", "Name") becomes
// "name_head/name". Key sets then compare regardless of case.
QString Key(const char* section, const char* key) {
  return QString::fromLatin1(section).toLower() + QLatin1Char('/') + QString::fromLatin1(key).toLower();
}

}  // namespace

// Both files hold exactly the keys the program reads, each with a text, and parse through our
// INI reader; the Russian one is windows-1251 that survives a round trip.
TEST(LanguageFiles, ShippedFilesHoldEveryKeyTheProgramReads) {
  QSet<QString> wanted;
  // The wanted set is the union of the keys that are read and the optional keys, so a shipped file
  // must hold both.
  for (const LanguageReading& r : LanguageReadings()) wanted.insert(Key(r.section, r.key));
  for (const auto& [section, key] : OptionalLanguageKeys())
    wanted.insert(Key(section.toLatin1().constData(), key.toLatin1().constData()));
  struct Case {
    const char* file;
    int index;
    const char* logCaption;
  } cases[] = {{"english.ini", 0, "Event log"}, {"russian.ini", 1, "Журнал событий"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each file is read with the code page its index maps to, the same way the program reads it.
    platform::IniFile ini(kShipped + QLatin1String(c.file), LanguageCodePage(c.index));
    ASSERT_TRUE(ini.Load());
    QSet<QString> present;
    for (const QString& section : ini.ReadSections())
      for (const QString& key : ini.ReadSection(section)) {
        present.insert(section.toLower() + QLatin1Char('/') + key.toLower());
        // Every key must have a non-empty text, not just be present.
        EXPECT_FALSE(ini.ReadString(section, key, {}).isEmpty()) << key.toStdString();
      }
    // Set equality means a shipped file has no missing keys and no extra ones.
    EXPECT_EQ(present, wanted);
    EXPECT_EQ(ini.ReadString("name_head", "name_gurnal", {}), QString::fromUtf8(c.logCaption));
  }
  const QByteArray english = hktest::ReadAll(kShipped + "english.ini");
  EXPECT_TRUE(
      std::all_of(english.begin(), english.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
  const QByteArray russian = hktest::ReadAll(kShipped + "russian.ini");
  EXPECT_FALSE(platform::IsValidUtf8(russian));
  QByteArray back;
  // Decoding and re-encoding as windows-1251 must give back the same bytes, so no character is
  // lost.
  ASSERT_TRUE(platform::EncodeCodePage(platform::DecodeCodePage(russian, "windows-1251"), "windows-1251", &back));
  EXPECT_EQ(back, russian);
}

TEST(LanguageFiles, LoadingSetsEveryMemberFromItsKey) {
  for (int index : {0, 1}) {
    LanguageFolder f;
    QString error;
    // Seeding copies the shipped files into the fresh folder, so Load reads real files rather than
    // test text.
    ASSERT_TRUE(SeedProgramFolder(f.folder, &error));
    f.data.language_file.Load(index);
    ASSERT_TRUE(f.data.language_file.Ini());
    platform::IniFile ini(kShipped + LanguageFileName(index), LanguageCodePage(index));
    ASSERT_TRUE(ini.Load());
    for (const LanguageReading& r : LanguageReadings()) {
      // Only Member readings carry a pointer to a UiTexts member, which `.*` reads. Other kinds go
      // to windows, not to `texts`.
      if (r.kind != LanguageTarget::Member) continue;
      EXPECT_EQ(f.data.texts.*r.member, ini.ReadString(r.section, r.key, {})) << r.key;
      EXPECT_FALSE((f.data.texts.*r.member).isEmpty()) << r.key;
    }
    // Applied reports the index that was actually loaded.
    EXPECT_EQ(f.data.language_file.Applied(), index);
  }
}

TEST(LanguageFiles, AFileWithoutMessagesEmptiesThemButKeepsTheRunFailureText) {
  LanguageFolder f;
  // A value is set beforehand so the test can see it being blanked, not merely left empty.
  f.data.texts.lng_start = QStringLiteral("left from before");
  f.Write("english.ini", "[name_head]\nname=Tasks\n");
  f.data.language_file.Load(0);
  for (const LanguageReading& r : LanguageReadings()) {
    // Every member loses its text except the run-failure text. That one falls back to
    // kRunTaskErrorFallback so a failing run still has a message.
    if (r.kind == LanguageTarget::Member && r.member != &UiTexts::lng_warning_error_run_task) {
      EXPECT_TRUE((f.data.texts.*r.member).isEmpty()) << r.key;
    }
  }
  EXPECT_EQ(f.data.texts.lng_warning_error_run_task, kRunTaskErrorFallback);
  // A missing key empties its control too.
  int seen = 0;
  // The journal group box on the main window must be sent exactly once, and with an empty text.
  for (const LanguageText& t : f.view.texts) {
    if (t.target == QLatin1String("GroupBoxGurnal") && t.window == QLatin1String("TfrmMain")) {
      EXPECT_TRUE(t.text.isEmpty());
      ++seen;
    }
  }
  EXPECT_EQ(seen, 1);
}

TEST(LanguageFiles, NoFileChangesNothing) {
  LanguageFolder f;
  f.data.texts.lng_start = QStringLiteral("as before");
  // Only the Russian file exists, so neither English load finds a file.
  f.Write("russian.ini", "[show_message]\nstart=Запуск\n");  // only the other language exists
  f.data.language_file.Load(0);
  f.data.language_file.Load(7);  // any other index means English
  // One that is there but cannot be read leaves the texts too, rather than blanking them.
  QDir().mkpath(f.folder + "english.ini");
  f.data.language_file.Load(0);
  EXPECT_EQ(f.data.texts.lng_start, QStringLiteral("as before"));
  // No INI is kept, no text reaches any window, and Applied stays -1.
  EXPECT_FALSE(f.data.language_file.Ini());
  EXPECT_TRUE(f.view.texts.empty());
  EXPECT_EQ(f.data.language_file.Applied(), -1);
}

// The hints and pop-up menus repeat the menu captions; the language list is emptied, filled and
// set; the warning windows come last.
TEST(LanguageFiles, DerivedTextsFollowTheirKeysInOrder) {
  LanguageFolder f;
  f.Write("russian.ini",
          QStringLiteral("[file]\nmfilenew=&Новое\n[spravka]\nmspravka_help=Справка\nmoprogram=О программе\n"
                         "[select_language]\nlanguage_eng=Английский\nlanguage_rus=Русский\n"
                         "[show_message]\nwarning_select_edit=Выберите задание\n")
              .toUtf8());
  f.data.language_file.Load(1);
  // `at` returns the first entry at or after `from` that matches the window, target and kind. If
  // none matches it records a failure and returns -1.
  auto at = [&](const char* window, const char* target, LanguageTarget kind, int from = 0) {
    for (size_t i = from; i < f.view.texts.size(); ++i)
      if (f.view.texts[i].window == QLatin1String(window) && f.view.texts[i].target == QLatin1String(target) &&
          f.view.texts[i].kind == kind)
        return static_cast<int>(i);
    ADD_FAILURE() << target;
    return -1;
  };
  const auto& t = f.view.texts;
  const int hint = at("TfrmMain", "butNew", LanguageTarget::Hint);
  // The button hint is sent after the last main caption and before the pop-up captions. It carries
  // the menu text unchanged, '&' included.
  EXPECT_GT(hint, at("TfrmMain", "butUpdateProgram", LanguageTarget::Caption));
  EXPECT_LT(hint, at("TfrmMain", "mPopClear", LanguageTarget::Caption));
  EXPECT_EQ(t[hint].text, QStringLiteral("&Новое"));
  EXPECT_EQ(t[at("TfrmMain", "butSpravka", LanguageTarget::Hint)].text, QStringLiteral("Справка"));
  EXPECT_EQ(t[at("TfrmMain", "mFileNewPop", LanguageTarget::Caption)].text, QStringLiteral("&Новое"));
  const int tray = at("TfrmMain", "mTrayAbout", LanguageTarget::Caption);
  // Tray captions come after the pop-up captions and reuse the help-menu texts.
  EXPECT_GT(tray, at("TfrmMain", "mPopClear", LanguageTarget::Caption));
  EXPECT_EQ(t[tray].text, QStringLiteral("О программе"));
  const int reset = at("TfrmTools", "cmbLanguage", LanguageTarget::ListReset);
  const int first = at("TfrmTools", "cmbLanguage", LanguageTarget::ListEntry);
  const int second = at("TfrmTools", "cmbLanguage", LanguageTarget::ListEntry, first + 1);
  const int index = at("TfrmTools", "cmbLanguage", LanguageTarget::ListIndex);
  // The list is reset before its entries, the entries follow in file order, and the selected index
  // comes last. That index equals the language loaded, 1 here.
  EXPECT_LT(reset, first);
  EXPECT_EQ(t[first].text, QStringLiteral("Английский"));
  EXPECT_EQ(t[second].text, QStringLiteral("Русский"));
  EXPECT_GT(index, second);
  EXPECT_EQ(t[index].index, 1);
  const int warning = at("TfrmWarningEdit", "lblWarningEdit", LanguageTarget::Caption);
  // The warning window's caption comes after the language list. The same text is also stored in
  // `lng_warning_select_edit`.
  EXPECT_GT(warning, index);
  EXPECT_EQ(t[warning].text, QStringLiteral("Выберите задание"));
  EXPECT_EQ(f.data.texts.lng_warning_select_edit, QStringLiteral("Выберите задание"));
}

// A fresh folder gets both files; a newer version replaces a copy nobody changed and puts itself
// beside a copy the user edited.
TEST(LanguageFiles, SeedingNeverOverwritesAnEditedFile) {
  hktest::TempDir dir;
  const QString folder = dir.Path() + QStringLiteral("/prog/");
  QString error;
  ASSERT_TRUE(SeedProgramFolder(folder, &error));
  const QByteArray english = hktest::ReadAll(kShipped + "english.ini");
  // A fresh folder gets byte-identical copies of both shipped files.
  EXPECT_EQ(hktest::ReadAll(folder + "english.ini"), english);
  EXPECT_EQ(hktest::ReadAll(folder + "russian.ini"), hktest::ReadAll(kShipped + "russian.ini"));

  // The user edits the English file: it stays, the shipped text goes beside it.
  const QByteArray edited = english + "\n; my own words\n";
  ASSERT_TRUE(hktest::WriteAll(folder + "english.ini", edited));
  // The edited file no longer matches what was shipped, so seeding keeps it and writes the shipped
  // text to "english.ini.new".
  ASSERT_TRUE(SeedProgramFolder(folder, &error));
  EXPECT_EQ(hktest::ReadAll(folder + "english.ini"), edited);
  EXPECT_EQ(hktest::ReadAll(folder + "english.ini.new"), english);

  // An older shipped copy nobody touched: what the stamp says we put there is replaced.
  const QByteArray older = "[name_head]\nname=Old text\n";
  ASSERT_TRUE(hktest::WriteAll(folder + "russian.ini", older));
  // The hidden stamp holds the hex SHA-256 of the older text, which matches the file on disk.
  // Seeding therefore treats the file as unchanged, replaces it and writes no ".new".
  ASSERT_TRUE(hktest::WriteAll(folder + ".russian.ini.shipped",
                               QCryptographicHash::hash(older, QCryptographicHash::Sha256).toHex()));
  ASSERT_TRUE(SeedProgramFolder(folder, &error));
  EXPECT_EQ(hktest::ReadAll(folder + "russian.ini"), hktest::ReadAll(kShipped + "russian.ini"));
  EXPECT_FALSE(QFile::exists(folder + "russian.ini.new"));
}

// --run-task writes its start and end lines with the texts of the English file.
TEST(LanguageFiles, HeadlessRunLogsTheLanguageTexts) {
  static int argc = 1;
  static char name[] = "hk_core_tests";
  static char* argv[] = {name, nullptr};
  // `argc` and `argv` are static because QCoreApplication keeps referring to them while it lives.
  // One is created only if no earlier test made one, and it is never deleted.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  hktest::TempDir dir;
  const QString home = dir.Path() + QStringLiteral("/home/"), src = dir.Path() + QStringLiteral("/src"),
                out = dir.Path() + QStringLiteral("/out");
  QDir().mkpath(src);
  QDir().mkpath(out);
  hktest::WriteAll(src + "/a.txt", "data");
  QString error;
  ASSERT_TRUE(SeedProgramFolder(home, &error));
  // A settings file is written before the run so that the run reads it rather than lacking one.
  hktest::WriteAll(home + "setting.ini", "[start]\nstart_view_zastavka=0\n");
  ASSERT_TRUE(hktest::SaveTask(home, "Docs", SCHEDULE_DAILY, "10:00:00", out, true, false, {src + "/*.*p"}));
  // The clock is fixed, so every printed and logged line carries the same known stamp.
  hktest::FakeClock clock{QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0))};
  QStringList printed;
  // Printed lines are collected from the first callback, and the second callback's output is
  // dropped.
  HeadlessOutput output{[&](const QString& l) { printed << l; }, [](const QString&) {}};
  EXPECT_EQ(RunOneTask(home, "Docs", clock, output), EXIT_RUN_COMPLETE);
  const QString stamp = QStringLiteral("[30.04.2026 10:00:00] -> ");
  ASSERT_GE(printed.size(), 3);
  // The first and last lines use the English start and close texts. The task line names the task
  // in parentheses.
  EXPECT_EQ(printed.first(), stamp + "Vorbex has been started");
  EXPECT_EQ(printed.last(), stamp + "Vorbex has been closed");
  EXPECT_TRUE(printed.contains(stamp + "The task has been started (Docs)")) << printed.join('\n').toStdString();
  QStringList saved;
  // logs.txt is stored as RTF. Read back, it must start with the same line that was printed first.
  platform::RtfRead(hktest::ReadAll(home + "logs.txt"), &saved);
  EXPECT_EQ(saved.first(), stamp + "Vorbex has been started");
}
