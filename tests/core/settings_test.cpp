// setting.ini: first start, reading back, defaults for damaged values, the recipient list, the
// temporary folder, files saved on Windows, and the error message when the file is out of reach.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "common/program_values.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "platform/ini_file.h"
#include "settings/mail_settings.h"

namespace {

using hktest::FakeMessages;
using hktest::ReadAll;
using hktest::TempDir;
using hktest::WriteAll;

struct Program {
  TempDir dir;
  FakeMessages messages;
  MailSettings mail;
  hktest::ProgramValues data;
  Program() {
    // The trailing slash keeps the program path in the same form that the "the program folder"
    // temp-folder case compares against.
    data.paths.program = dir.Path() + QLatin1Char('/');
    data.paths.temp_root = dir.Path() + QStringLiteral("/win");
  }
  QString Ini() const { return data.paths.SettingsPath(); }
};

// The lines of a file that carry something (sections and keys), without line ends.
QStringList ContentLines(const QByteArray& bytes) {
  // Splitting on '\n' and trimming also strips '\r', so CRLF and LF files compare equal. Blank
  // lines are dropped, so "[start]\r\n\r\nx=1\n" gives {"[start]", "x=1"}.
  QStringList out;
  for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (!line.isEmpty()) out << line;
  }
  return out;
}

// Every integer setting: section, key, default, a member to look at, and a value other than
// the default.
struct IntSetting {
  const char* section;
  const char* key;
  int def;
  // A pointer to member lets one loop read or set any of these fields through settings.*member.
  int Settings::*member;
  // This must differ from def, so a test can tell a value read from the file from a fallback.
  int other;
};

// The order is the file order the first-start test expects. FullFile writes a header only when the
// section changes, so the keys of one section must stay next to each other, or a duplicate header
// would be written.
const IntSetting kIntSettings[] = {
    {"start", "start_view_zastavka", 1, &Settings::show_splash, 0},
    {"start", "start_auto_load", 1, &Settings::start_at_login, 0},
    {"start", "start_auto_servis", 0, &Settings::service_mode, 1},
    {"gurnal", "gurnal_save_action", 1, &Settings::log_keep_per_run, 0},
    {"gurnal", "gurnal_clear_limited_size", 0, &Settings::log_clear_at_limit, 1},
    {"gurnal", "gurnal_size_clear", 256, &Settings::log_size_limit, 4096},
    {"view", "view_toolbar", 1, &Settings::view_toolbar, 0},
    {"view", "view_gurnal", 1, &Settings::show_log, 0},
    {"language", "language", 0, &Settings::language, 2},
};

// A complete file with every integer at its non-default value; `skip` leaves one key out and
// `replace` gives it another text.
QByteArray FullFile(const QString& skipKey = {}, const QString& replaceValue = {}) {
  QByteArray out;
  QString section;
  for (const IntSetting& s : kIntSettings) {
    if (section != QLatin1String(s.section)) {
      section = QLatin1String(s.section);
      out += "[" + section.toUtf8() + "]\n";
    }
    if (skipKey == QLatin1String(s.key) && replaceValue.isNull()) continue;
    // For example, FullFile("gurnal_size_clear", "abc") writes "gurnal_size_clear=abc", and every
    // other key gets its `other` value.
    const QString value = skipKey == QLatin1String(s.key) ? replaceValue : QString::number(s.other);
    out += QByteArray(s.key) + "=" + value.toUtf8() + "\n";
  }
  // The password holds ';', '#' and '=', so reading must take the whole text after the first '='
  // as the value.
  out +=
      "[email]\nemail_check=1\nemail_autorization=1\nemail_login=user\nemail_smtp_password=p@ss;w#rd=1\n"
      "email_smtp_server_address=smtp.example.org\nemail_smtp_port=465\nemail_smtp_ssl=1\n"
      "[list_email]\nmail_send0=a@example.org\n"
      "[name_archive]\ntime_shoutdown=23:30:00\n";
  return out;
}

TEST(Settings, FirstStartCreatesTheFileWithTheDefaultsInOrder) {
  Program p;
  p.mail.email_check = 1;  // left over from nowhere: a new file starts without mail
  p.mail.recipients << QStringLiteral("stale@example.org");
  // Load succeeds and shows no message even though no file existed yet.
  ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  EXPECT_TRUE(p.messages.texts.isEmpty());

  const QString temp = p.dir.Path() + QStringLiteral("/win/VX_92FF/");
  // There is no [list_email] section, because there are no recipients. email_smtp_port is written
  // empty, not as a number.
  const QStringList expected = {"[start]",
                                "start_view_zastavka=1",
                                "start_auto_load=1",
                                "start_auto_servis=0",
                                "[gurnal]",
                                "gurnal_save_action=1",
                                "gurnal_clear_limited_size=0",
                                "gurnal_size_clear=256",
                                "[view]",
                                "view_toolbar=1",
                                "view_gurnal=1",
                                "[language]",
                                "language=0",
                                "[email]",
                                "email_check=0",
                                "email_autorization=0",
                                "email_login=",
                                "email_smtp_password=",
                                "email_smtp_server_address=",
                                "email_smtp_port=",
                                "email_smtp_ssl=0",
                                "[name_archive]",
                                "time_shoutdown=",
                                "temp_folder=" + temp,
                                "[update_server]",
                                "host=ftp.vorbex.com",
                                "port=21",
                                "login=vorbexupd",
                                "password=Vx7q2Lm9",
                                "folder=/vorbex",
                                "[transfer]",
                                "speed_limit_kb=0"};
  EXPECT_EQ(ContentLines(ReadAll(p.Ini())), expected);
  // It holds the SMTP password.
  struct stat st {};
  // Masking with 07777 drops the file-type bits, so 0600 means only the owner can read and write.
  ASSERT_EQ(::stat(QFile::encodeName(p.Ini()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // This first run follows what it wrote, the start at login too; only the language stays built in.
  for (const IntSetting& s : kIntSettings) {
    if (s.member != &Settings::language) {
      EXPECT_EQ(p.data.settings.*s.member, s.def) << s.key;
    }
  }
  EXPECT_EQ(p.data.settings.start_at_login, 1);
  EXPECT_EQ(p.data.settings.language, 1);
  EXPECT_EQ(p.data.settings.temp_folder, temp);
  EXPECT_TRUE(p.data.settings.switch_off_time.isEmpty());
  EXPECT_EQ(p.mail.email_check, 0);
  EXPECT_TRUE(p.mail.recipients.isEmpty());
}

TEST(Settings, ReadsEveryValueOfAnExistingFile) {
  Program p;
  ASSERT_TRUE(WriteAll(p.Ini(), FullFile()));
  ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  // Every integer equals its `other` value, so none of them fell back to a default.
  for (const IntSetting& s : kIntSettings) EXPECT_EQ(p.data.settings.*s.member, s.other) << s.key;
  EXPECT_EQ(p.mail.email_check, 1);
  EXPECT_EQ(p.mail.email_autorization, 1);
  EXPECT_EQ(p.mail.email_smtp_ssl, 1);
  EXPECT_EQ(p.mail.email_login, "user");
  // The value is kept whole despite ';', '#' and '=' in it.
  EXPECT_EQ(p.mail.email_smtp_password, "p@ss;w#rd=1");
  EXPECT_EQ(p.mail.email_smtp_server_address, "smtp.example.org");
  // The port is kept as text, not parsed to a number.
  EXPECT_EQ(p.mail.email_smtp_port, "465");
  EXPECT_EQ(p.mail.recipients, QStringList{"a@example.org"});
  EXPECT_EQ(p.data.settings.switch_off_time, "23:30:00");
  EXPECT_TRUE(p.messages.texts.isEmpty());
}

// A key that is missing or not a number falls back to its own default; the others keep theirs.
TEST(Settings, MissingOrNonNumericKeyGivesOnlyThatKeysDefault) {
  // Nine settings times four values gives 36 runs. Each run uses a fresh Program, so no state
  // carries over between them.
  for (const IntSetting& broken : kIntSettings) {
    // The null QString() leaves the key out. The empty "" writes "key=". "12x" checks that a
    // numeric prefix alone is not accepted.
    for (const QString& value : {QString(), QStringLiteral("abc"), QStringLiteral("12x"), QStringLiteral("")}) {
      SCOPED_TRACE(std::string(broken.key) + " = '" + value.toStdString() + (value.isNull() ? "' (absent)" : "'"));
      Program p;
      ASSERT_TRUE(WriteAll(p.Ini(), FullFile(QLatin1String(broken.key), value)));
      ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
      for (const IntSetting& s : kIntSettings)
        EXPECT_EQ(p.data.settings.*s.member, &s == &broken ? s.def : s.other) << s.key;
    }
  }
}

TEST(Settings, BooleanMailFlagsTakeAnyNonZeroNumberAndDefaultToOff) {
  struct Case {
    const char* text;
    unsigned char expected;
  } cases[] = {{"1", 1}, {"0", 0}, {"7", 1}, {"-1", 1}, {"yes", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Program p;
    ASSERT_TRUE(WriteAll(p.Ini(), QByteArray("[email]\nemail_check=") + c.text + "\nemail_smtp_ssl=" + c.text + "\n"));
    ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
    EXPECT_EQ(p.mail.email_check, c.expected);
    EXPECT_EQ(p.mail.email_smtp_ssl, c.expected);
    // email_autorization is not in the file, so it keeps its default of 0.
    EXPECT_EQ(p.mail.email_autorization, 0);
  }
}

TEST(Settings, RecipientsReadInFileOrderAndRenumberedOnSave) {
  Program p;
  // The file holds a comment, an unknown section ahead of the known ones, an unknown key, and
  // recipients under arbitrary key names.
  ASSERT_TRUE(WriteAll(p.Ini(),
                       "; kept comment\n[custom]\nfoo=bar\n"
                       "[start]\nstart_view_zastavka=0\nunknown_key=stays\n"
                       "[list_email]\nzeta=z@example.org\nmail_send9=nine@example.org\nalpha=a@example.org\n"));
  ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  // Recipients are taken in file order whatever their key names: zeta, then mail_send9, then
  // alpha.
  EXPECT_EQ(p.mail.recipients, (QStringList{"z@example.org", "nine@example.org", "a@example.org"}));

  p.mail.recipients.removeAt(1);
  p.mail.recipients << QStringLiteral("new@example.org");
  ASSERT_TRUE(p.data.settings_file.Write(p.data.settings, &p.mail, &p.messages));

  // A separate IniFile reads back what Write put on disk.
  platform::IniFile ini(p.Ini());
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadSection(QStringLiteral("list_email")), (QStringList{"mail_send0", "mail_send1", "mail_send2"}));
  EXPECT_EQ(ini.ReadString("list_email", "mail_send0", {}), "z@example.org");
  EXPECT_EQ(ini.ReadString("list_email", "mail_send1", {}), "a@example.org");
  EXPECT_EQ(ini.ReadString("list_email", "mail_send2", {}), "new@example.org");
  // What the program does not know stays.
  EXPECT_EQ(ini.ReadString("custom", "foo", {}), "bar");
  EXPECT_EQ(ini.ReadString("start", "unknown_key", {}), "stays");
  EXPECT_TRUE(ReadAll(p.Ini()).contains("; kept comment"));
  // Writing does not reorder existing sections, so the unknown section stays first.
  EXPECT_EQ(ini.ReadSections().first(), "custom");

  // Read back by a fresh program, in the same order.
  Program again;
  // The fresh program has its own folder and reads a copy of the file p wrote.
  ASSERT_TRUE(QFile::copy(p.Ini(), again.Ini()));
  ASSERT_TRUE(again.data.settings_file.Load(again.data.settings, &again.mail, &again.messages));
  EXPECT_EQ(again.mail.recipients, (QStringList{"z@example.org", "a@example.org", "new@example.org"}));

  // An empty list leaves no section behind.
  p.mail.recipients.clear();
  ASSERT_TRUE(p.data.settings_file.Write(p.data.settings, &p.mail, &p.messages));
  // The reader holds the earlier contents, so it must load again after the second Write.
  ASSERT_TRUE(ini.Load());
  // An empty list removes the section entirely instead of leaving an empty header.
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("list_email")));
  EXPECT_EQ(ini.ReadString("custom", "foo", {}), "bar");
}

TEST(Settings, ChangedSettingsSurviveASaveAndAReload) {
  Program p;
  ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  // Every integer is set to its non-default value through the member pointers.
  for (const IntSetting& s : kIntSettings) p.data.settings.*s.member = s.other;
  p.data.settings.switch_off_time = QStringLiteral("22:00:00");
  const QString temp = p.dir.Path() + QStringLiteral("/tmp work/");
  ASSERT_TRUE(QDir().mkpath(temp));
  p.data.settings.temp_folder = temp;
  p.mail.email_check = 1;
  p.mail.email_smtp_ssl = 1;
  // The Cyrillic login, the password with '=', ';', '#' and brackets, and the Cyrillic recipient
  // check that such text survives writing and reading.
  p.mail.email_login = QStringLiteral("пользователь");
  p.mail.email_smtp_password = QStringLiteral("a=b;c#d [x]");
  p.mail.email_smtp_server_address = QStringLiteral("smtp.example.org");
  p.mail.email_smtp_port = QStringLiteral("587");
  p.mail.recipients = {QStringLiteral("one@example.org"), QStringLiteral("два@example.org")};
  ASSERT_TRUE(p.data.settings_file.Write(p.data.settings, &p.mail, &p.messages));

  Program q;
  ASSERT_TRUE(QFile::copy(p.Ini(), q.Ini()));
  ASSERT_TRUE(q.data.settings_file.Load(q.data.settings, &q.mail, &q.messages));
  for (const IntSetting& s : kIntSettings) EXPECT_EQ(q.data.settings.*s.member, s.other) << s.key;
  EXPECT_EQ(q.data.settings.switch_off_time, "22:00:00");
  EXPECT_EQ(q.data.settings.temp_folder, temp);
  EXPECT_EQ(q.mail.email_check, 1);
  // This flag was never set, so it stays 0.
  EXPECT_EQ(q.mail.email_autorization, 0);
  EXPECT_EQ(q.mail.email_smtp_ssl, 1);
  EXPECT_EQ(q.mail.email_login, p.mail.email_login);
  EXPECT_EQ(q.mail.email_smtp_password, p.mail.email_smtp_password);
  EXPECT_EQ(q.mail.email_smtp_port, "587");
  EXPECT_EQ(q.mail.recipients, p.mail.recipients);
}

TEST(Settings, TempFolderKeptOnlyWhenItExistsAndIsNotTheProgramFolder) {
  struct Case {
    const char* name;
    // The lambda takes the Program because every path depends on that run's temporary folder.
    std::function<QString(const Program&)> value;  // what the file says
    bool kept;
  };
  const Case cases[] = {
      {"existing folder", [](const Program& p) { return p.dir.Path() + "/work/"; }, true},
      {"existing folder without slash", [](const Program& p) { return p.dir.Path() + "/work"; }, true},
      {"missing folder", [](const Program& p) { return p.dir.Path() + "/nowhere/"; }, false},
      {"a file, not a folder", [](const Program& p) { return p.dir.Path() + "/plain.txt"; }, false},
      {"empty", [](const Program&) { return QString(); }, false},
      {"the program folder", [](const Program& p) { return p.data.paths.program; }, false},
      {"the program folder without slash", [](const Program& p) { return p.dir.Path(); }, false},
      {"the program folder spelled otherwise", [](const Program& p) { return p.dir.Path() + "/work/../"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    // Each case gets a real folder and a plain file to point at.
    ASSERT_TRUE(QDir().mkpath(p.dir.Path() + "/work"));
    ASSERT_TRUE(WriteAll(p.dir.Path() + "/plain.txt", "x"));
    const QString value = c.value(p);
    const QByteArray file = "[start]\nstart_view_zastavka=0\n[name_archive]\ntemp_folder=" + value.toUtf8() + "\n";
    ASSERT_TRUE(WriteAll(p.Ini(), file));
    ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
    if (c.kept) {
      // A kept value gains a trailing slash, so "<dir>/work" becomes "<dir>/work/".
      EXPECT_EQ(p.data.settings.temp_folder, value.endsWith('/') ? value : value + '/');
    } else {
      EXPECT_EQ(p.data.settings.temp_folder, p.data.paths.DefaultTempFolder());
    }
    // The correction is for this run only.
    EXPECT_EQ(ReadAll(p.Ini()), file);
  }
}

TEST(Settings, FileSavedByWindowsNotepadReadsTheSame) {
  Program p;
  // The text has a UTF-8 byte order mark, CRLF line ends, spaces around '=', a trailing space, a
  // blank line, an upper-case section name and Cyrillic text.
  const QByteArray notepad =
      "\xEF\xBB\xBF[start]\r\nstart_view_zastavka = 0\r\nstart_auto_load = 0 \r\n\r\n"
      "[GURNAL]\r\ngurnal_size_clear=  512\r\n"
      "[email]\r\nemail_check = 1\r\nemail_login = Иван\r\n"
      "[list_email]\r\nmail_send0 = first@example.org\r\nmail_send1 = second@example.org\r\n"
      "[name_archive]\r\ntime_shoutdown = 21:15:00\r\n";
  ASSERT_TRUE(WriteAll(p.Ini(), notepad));
  ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  EXPECT_EQ(p.data.settings.show_splash, 0);
  EXPECT_EQ(p.data.settings.start_at_login, 0);
  // "[GURNAL]" is matched to the gurnal keys, and "  512" is read as 512.
  EXPECT_EQ(p.data.settings.log_size_limit, 512);
  // gurnal_save_action is absent, so it keeps its default of 1.
  EXPECT_EQ(p.data.settings.log_keep_per_run, 1);
  EXPECT_EQ(p.mail.email_check, 1);
  EXPECT_EQ(p.mail.email_login, "Иван");
  EXPECT_EQ(p.mail.recipients, (QStringList{"first@example.org", "second@example.org"}));
  EXPECT_EQ(p.data.settings.switch_off_time, "21:15:00");

  // Saving it again keeps it readable with the same values.
  ASSERT_TRUE(p.data.settings_file.Write(p.data.settings, &p.mail, &p.messages));
  Program q;
  ASSERT_TRUE(QFile::copy(p.Ini(), q.Ini()));
  ASSERT_TRUE(q.data.settings_file.Load(q.data.settings, &q.mail, &q.messages));
  EXPECT_EQ(q.data.settings.log_size_limit, 512);
  EXPECT_EQ(q.mail.email_login, "Иван");
  EXPECT_EQ(q.mail.recipients, p.mail.recipients);
}

TEST(Settings, UnreadableFileShowsTheSettingsError) {
  Program p;
  // mkpath creates a directory at the settings file's path.
  ASSERT_TRUE(QDir().mkpath(p.Ini()));  // a folder where the file should be: unreadable even for root
  EXPECT_FALSE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  ASSERT_EQ(p.messages.texts, QStringList{kSettingsErrorText});
  EXPECT_EQ(p.messages.icons.front(), MessageIcon::Error);
  // The same text, worded about saving, is used even when reading fails.
  EXPECT_TRUE(kSettingsErrorText.startsWith("An error occurred while saving the changes in the program settings."));
}

TEST(Settings, UnwritableFolderShowsTheSettingsError) {
  Program p;
  // The parent folders do not exist, so Load cannot create the file and returns false with the
  // same message.
  p.data.paths.program = p.dir.Path() + QStringLiteral("/missing/folder/");
  EXPECT_FALSE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  EXPECT_EQ(p.messages.texts, QStringList{kSettingsErrorText});
}

TEST(Settings, ReadOnlyFolderShowsTheSettingsErrorOnSave) {
  // Root ignores permission bits, so the write would succeed and the test would mean nothing.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  Program p;
  ASSERT_TRUE(p.data.settings_file.Load(p.data.settings, &p.mail, &p.messages));
  // The folder becomes read and execute only, so creating or replacing the settings file in it
  // fails.
  ASSERT_TRUE(QFile::setPermissions(p.dir.Path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  p.data.settings.language = 1;
  EXPECT_FALSE(p.data.settings_file.Write(p.data.settings, &p.mail, &p.messages));
  // Write access is restored before the check, so the temporary folder can still be removed.
  QFile::setPermissions(p.dir.Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(p.messages.texts, QStringList{kSettingsErrorText});
}

}  // namespace
