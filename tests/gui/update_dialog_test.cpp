// The update check from the main window against a real FTP server on 127.0.0.1: what the dialog
// says for each "version.txt", saving the archive, a folder without write access, Escape, and
// that every outcome can be closed by a button.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "common/ftp_test_server.h"
#include "gui/child_control.h"
#include "gui/gui_fixture.h"
#include "gui/update/update_dialog.h"
#include "shared/version.h"

using hktest::FtpTestServer;

namespace {

const QString kPassword = QStringLiteral("Upd8Pass");

struct UpdateFixture : MainWindowFixture {
  QString root = dir.Path() + QStringLiteral("/ftproot");
  FtpTestServer server{dir.Path() + QStringLiteral("/commands.log"), {{QStringLiteral("vorbexupd"), kPassword, root}}};
  QByteArray archive = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') + QByteArray(300 * 1024, 'z');
  UpdateDialog* dialog = nullptr;
  bool wrapped = false;
  // What the test does once the dialog has been shown.
  std::function<void(UpdateDialog&)> while_open;
  // The update commands and "Exit" of the tray were off when the check began.
  bool commands_off = false;

  explicit UpdateFixture(const QString& password = kPassword) {
    QDir().mkpath(root + QStringLiteral("/pub"));
    hktest::WriteAll(root + QStringLiteral("/pub/vorbex.zip"), archive);
    WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\n[update_server]\nhost=127.0.0.1\nport=%1\n"
                                 "login=vorbexupd\npassword=%2\nfolder=/pub\n")
                      .arg(server.Port())
                      .arg(password));
    Start();
    w->modal_hook() = [this](QDialog* d) {
      dialog = qobject_cast<UpdateDialog*>(d);
      ASSERT_NE(dialog, nullptr);
      commands_off = false;
      if (!wrapped) {
        wrapped = true;
        // Connected after the window's own handler, so it sees what that did.
        QObject::connect(dialog, &UpdateDialog::checkStarted, dialog, [this] {
          commands_off = !w->findChild<QAction*>(QStringLiteral("mUpdate"))->isEnabled() &&
                         !w->findChild<QAction*>(QStringLiteral("mTrayUpdateAP"))->isEnabled() &&
                         !w->findChild<QWidget*>(QStringLiteral("butUpdateProgram"))->isEnabled() &&
                         !w->findChild<QAction*>(QStringLiteral("mTrayExit"))->isEnabled();
        });
      }
      d->show();
      // The activation runs from the event loop once the dialog is up.
      ASSERT_TRUE(QTest::qWaitFor([this] { return Result(*dialog)->isVisible() || !dialog->isVisible(); }, 30000));
      if (while_open) while_open(*dialog);
      d->reject();
    };
  }
  void Version(const QByteArray& text) { hktest::WriteAll(root + QStringLiteral("/pub/version.txt"), text); }
  QColor Color(QLabel* l) const { return l->palette().color(QPalette::WindowText); }
  static QLabel* Result(UpdateDialog& d) { return d.findChild<QLabel*>(QStringLiteral("resultLabel")); }
  static QLabel* Title(UpdateDialog& d) { return d.findChild<QLabel*>(QStringLiteral("titleLabel")); }
  static QPushButton* Save(UpdateDialog& d) { return d.findChild<QPushButton*>(QStringLiteral("saveButton")); }
  static QProgressBar* Bar(UpdateDialog& d) { return d.findChild<QProgressBar*>(QStringLiteral("progressBar")); }
  static bool CloseShown(UpdateDialog& d) {
    auto* b = d.findChild<QPushButton*>(QStringLiteral("closeButton"));
    return b && b->isVisible();
  }
};

TEST(Updates, WhatTheDialogSaysForEachVersionText) {
  const QString ours = QLatin1String(kProgramVersion);
  const QColor red(255, 0, 0), green(0, 128, 0);
  struct Case {
    QByteArray version;
    QString text;
    QColor color;
    bool offered;
    bool bar;  // a failure leaves no bar that will never move
  } cases[] = {
      {ours.toUtf8() + "\r\n", "You have the latest version of Vorbex", red, false, true},
      // An older version on the server is nothing new.
      {"1.9\n", "You have the latest version of Vorbex", red, false, true},
      {"", "Information about program updates is unavailable...", red, false, false},
      {"99.10\nnotes\n", "The new version of Vorbex v.99.10 is available on the site", green, true, true},
  };
  UpdateFixture f;
  ASSERT_GT(f.server.Port(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.constData());
    f.Version(c.version);
    f.while_open = [&](UpdateDialog& d) {
      EXPECT_EQ(f.Result(d)->text(), c.text);
      EXPECT_EQ(f.Color(f.Result(d)), c.color);
      EXPECT_EQ(f.Save(d)->isVisible(), c.offered);
      EXPECT_EQ(f.Bar(d)->isVisible(), c.bar);
      EXPECT_TRUE(f.CloseShown(d));
      EXPECT_EQ(f.data().CurrentRun().update_dialog_open, true);
    };
    f.w->findChild<QAction*>(QStringLiteral("mUpdate"))->trigger();
    ASSERT_NE(f.dialog, nullptr);
    EXPECT_TRUE(f.commands_off);
    EXPECT_TRUE(f.w->findChild<QAction*>(QStringLiteral("mTrayExit"))->isEnabled());
    EXPECT_EQ(f.data().CurrentRun().update_dialog_open, false);
    EXPECT_FALSE(f.dialog->HasClient());
    // The version file was read and removed, and never went into the program folder.
    EXPECT_FALSE(QFileInfo::exists(f.folder + QStringLiteral("version.txt")));
    EXPECT_FALSE(QFileInfo::exists(f.data().AppSettings().temp_folder + QStringLiteral("version.txt")));
  }
  EXPECT_TRUE(f.server.Commands().contains(QStringLiteral("TYPE I")));
}

TEST(Updates, SaveWritesTheArchiveWholeOrSaysItCannot) {
  UpdateFixture f;
  ASSERT_GT(f.server.Port(), 0);
  f.Version("99.0\n");
  const QString good = f.dir.Path() + QStringLiteral("/downloads");
  QString readOnly = f.dir.Path() + QStringLiteral("/ro");
  QDir().mkpath(good);
  QDir().mkpath(readOnly);
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // The superuser writes anywhere; /proc takes no new file from anyone.
  if (QFileInfo(readOnly).isWritable()) readOnly = QStringLiteral("/proc");
  const QColor red(255, 0, 0), green(0, 128, 0);
  struct Case {
    QString folder;
    QString title;
    QColor color;
  } cases[] = {
      {QString(), "Search for Vorbex updates...", QColor(0, 0, 0)},  // the folder dialog was cancelled
      {readOnly, "Cannot keep updating...", red},
      {good, "Updating is successfully kept...", green},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    f.while_open = [&](UpdateDialog& d) {
      ASSERT_TRUE(f.Save(d)->isVisible());
      d.SetFolderChooser([&] { return c.folder; });
      QTest::mouseClick(f.Save(d), Qt::LeftButton);
      // The archive is fetched on the dialog's worker; the close button comes back when it is done.
      ASSERT_TRUE(QTest::qWaitFor([&] { return f.CloseShown(d); }, 30000));
      EXPECT_EQ(f.Title(d)->text(), c.title);
      EXPECT_EQ(f.Color(f.Title(d)), c.color);
      EXPECT_EQ(f.Save(d)->isVisible(), c.folder.isEmpty());
    };
    f.w->findChild<QAction*>(QStringLiteral("mUpdate"))->trigger();
  }
  EXPECT_EQ(hktest::ReadAll(good + QStringLiteral("/vorbex.zip")), f.archive);
  EXPECT_EQ(QDir(good).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vorbex.zip")});
}

TEST(Updates, WrongPasswordAndEscapeDuringTheProgressRun) {
  {
    UpdateFixture f(kPassword + QStringLiteral("x"));
    ASSERT_GT(f.server.Port(), 0);
    f.Version("99.0\n");
    f.while_open = [&](UpdateDialog& d) {
      EXPECT_EQ(f.Result(d)->text(), QStringLiteral("Cannot connect to the FTP server..."));
      EXPECT_EQ(d.Result(), QStringLiteral("-1"));
      EXPECT_FALSE(f.Bar(d)->isVisible());
      ASSERT_TRUE(f.CloseShown(d));
      QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
      EXPECT_FALSE(d.isVisible());
    };
    f.w->findChild<QAction*>(QStringLiteral("mUpdate"))->trigger();
    EXPECT_EQ(f.server.Commands().filter(QStringLiteral("USER")).size(), 2);
  }
  UpdateFixture f;
  ASSERT_GT(f.server.Port(), 0);
  f.Version("99.0\n");
  // Escape while the bar runs.
  f.w->modal_hook() = [&](QDialog* d) {
    auto* u = qobject_cast<UpdateDialog*>(d);
    QObject::connect(UpdateFixture::Bar(*u), &QProgressBar::valueChanged, u, [u](int v) {
      if (v == 20) QTest::keyClick(u, Qt::Key_Escape);
    });
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([d] { return !d->isVisible(); }, 30000));
    EXPECT_TRUE(u->StopRequested());
    EXPECT_TRUE(u->Result().isEmpty());
    EXPECT_FALSE(UpdateFixture::Result(*u)->isVisible());
  };
  f.w->findChild<QAction*>(QStringLiteral("mUpdate"))->trigger();
  EXPECT_FALSE(f.server.Commands().join('\n').contains(QStringLiteral("RETR")));
  EXPECT_EQ(f.data().CurrentRun().update_dialog_open, false);
}

}  // namespace
