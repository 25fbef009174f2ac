// Parting, the uninstall survey: its window offscreen, and its one post as a survey server of the
// test's own on 127.0.0.1 receives it, byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "parting/survey_dialog.h"
#include "parting/survey_post.h"

namespace {

// As in the program: libcurl set up before any post thread, released after the last.
parting::CurlGlobal g_curl;

QApplication* EnsureApp() {
  static int argc = 1;
  static char name[] = "hk_parting_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Keeps the raw bytes of every request; once the announced body is in, answers and closes the
// connection, as an HTTP/1.0 server does.
class SurveyServer {
 public:
  SurveyServer() {
    EnsureApp();
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
  }
  QByteArray Address() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }
  // What the survey script has always received for this body.
  std::string Expected(const QByteArray& body) const {
    return ("POST /soft/send_message.php HTTP/1.0\r\n"
            "Host: 127.0.0.1:" +
            QByteArray::number(server_.serverPort()) +
            "\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
            QByteArray::number(body.size()) +
            "\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n" +
            body)
        .toStdString();
  }
  QList<QByteArray> requests;

 private:
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      const qsizetype index = requests.size();
      requests.append(QByteArray());
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
        requests[index] += socket->readAll();
        if (!Complete(requests[index])) return;
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>Thank you</html>");
        socket->disconnectFromHost();
      });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }
  static bool Complete(const QByteArray& request) {
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) return false;
    qsizetype length = 0;
    for (const QByteArray& line : request.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    return request.size() >= end + 4 + length;
  }
  QTcpServer server_;
};

// A port on 127.0.0.1 where nothing listens.
QByteArray ClosedAddress() {
  EnsureApp();
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  return "http://127.0.0.1:" + QByteArray::number(port);
}

// A control of the survey window by its object name.
template <typename W>
W* Child(const QWidget* window, const char* name) {
  W* w = window->findChild<W*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

struct Survey {
  explicit Survey(const QByteArray& address) {
    qputenv("PARTING_SURVEY_URL", address);
    // A proxy setting in the environment must not change where or how the survey goes.
    for (const char* proxy : kProxyVariables) qputenv(proxy, ClosedAddress());
    form.show();
  }
  ~Survey() {
    qunsetenv("PARTING_SURVEY_URL");
    for (const char* proxy : kProxyVariables) qunsetenv(proxy);
  }
  static constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy"};

  // Types as the user does, one key per character; "\n" is the Enter key. Letters outside ASCII
  // come as a keyboard layout delivers them: a key event carrying the text.
  static void Type(QWidget* target, const QString& text) {
    for (QChar ch : text) {
      if (ch == u'\n')
        QTest::keyClick(target, Qt::Key_Return);
      else if (ch.unicode() < 0x80)
        QTest::keyClick(target, ch.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }

  // Presses the button `clicks` times and runs the program's event loop until the window closes
  // and the program would end: 0 then, -1 when it is still running after 10 s.
  int PressContinue(int clicks = 1) {
    QTimer hangGuard;
    hangGuard.setSingleShot(true);
    QObject::connect(&hangGuard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    hangGuard.start(10000);
    QTimer::singleShot(0, &form, [this, clicks] {
      for (int i = 0; i < clicks; ++i) QTest::mouseClick(continue_button, Qt::LeftButton);
    });
    return QApplication::exec();
  }

  QApplication* app = EnsureApp();
  SurveyDialog form;
  // The controls the user types into and presses.
  QPlainTextEdit* reason_box = Child<QPlainTextEdit>(&form, "txtInfoDelete");
  QLineEdit* email_box = Child<QLineEdit>(&form, "txtemail");
  QPushButton* continue_button = Child<QPushButton>(&form, "cmbContinue");
};

}  // namespace

TEST(Parting, Rad5WithAnEmptyAddressPostsExactlyThisRequestOnce) {
  SurveyServer server;
  Survey survey(server.Address());
  Child<QRadioButton>(&survey.form, "rad5")->click();
  Survey::Type(survey.reason_box, QStringLiteral("x"));
  ASSERT_EQ(survey.PressContinue(2), 0);
  EXPECT_FALSE(survey.form.isVisible());
  ASSERT_EQ(server.requests.size(), 1);
  EXPECT_EQ(server.requests[0].toStdString(),
            server.Expected("type_delete=Просто переустанавливаю (обновляю) программу\r\n"
                            "&send_message=x\r\n"
                            "&e_mail=\r\n"));
}

TEST(Parting, BodyCarriesTheFirstCheckedReasonAndTheTypedTextAsUtf8Unescaped) {
  struct Case {
    QStringList checked;  // empty: as the window starts
    QString text, email;
    QByteArray body;
    bool pasted = false;  // the text comes in one paste rather than key by key
  };
  const Case cases[] = {
      {{},
       QStringLiteral("No FTP over TLS"),
       QStringLiteral("user@example.org"),
       "type_delete=В Vorbex отсутствует мне нужный функционал\r\n&send_message=No FTP over TLS\r\n"
       "&e_mail=user@example.org\r\n"},
      // What would end a value or start a field is encoded; every other byte goes as it is.
      {{QStringLiteral("rad2")},
       QStringLiteral("Сложно & непонятно"),
       QStringLiteral("a&b=c@example.org"),
       "type_delete=Программа сложна в использовании\r\n&send_message=Сложно %26 непонятно\r\n"
       "&e_mail=a%26b%3Dc@example.org\r\n"},
      {{QStringLiteral("rad4")},
       QStringLiteral("50% off+more\nsecond line"),
       {},
       "type_delete=Другая программа мне понравилась больше\r\n&send_message=50%25 off%2Bmore%0D%0Asecond line\r\n"
       "&e_mail=\r\n"},
      // A typed field cannot replace the chosen reason.
      {{QStringLiteral("rad1")},
       QStringLiteral("x\n&type_delete=spam"),
       QStringLiteral("me@example.org&type_delete=spam"),
       "type_delete=В Vorbex отсутствует мне нужный функционал\r\n&send_message=x%0D%0A%26type_delete%3Dspam\r\n"
       "&e_mail=me@example.org%26type_delete%3Dspam\r\n"},
      {{QStringLiteral("RadioButton1")},
       QStringLiteral("?"),
       {},
       "type_delete=Другая причина\r\n&send_message=?\r\n&e_mail=\r\n"},
      // Two checked at once (not possible by hand): the first in the order rad1 … rad5 counts.
      {{QStringLiteral("rad5"), QStringLiteral("rad3")},
       QStringLiteral("bugs"),
       {},
       "type_delete=Не устраивает качество программы, много ошибок\r\n&send_message=bugs\r\n&e_mail=\r\n"},
      // None checked.
      {{QString()}, QStringLiteral("-"), {}, "type_delete=Другая причина\r\n&send_message=-\r\n&e_mail=\r\n"},
      // A full memo: 6000 bytes still go as one plain body, no "Expect: 100-continue", no chunks.
      {{},
       QString(3000, u'ж'),
       {},
       "type_delete=В Vorbex отсутствует мне нужный функционал\r\n&send_message=" + QString(3000, u'ж').toUtf8() +
           "\r\n&e_mail=\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString());
    SurveyServer server;
    Survey survey(server.Address());
    if (!c.checked.isEmpty()) {
      for (QRadioButton* button : survey.form.findChildren<QRadioButton*>()) {
        button->setAutoExclusive(false);
        button->setChecked(c.checked.contains(button->objectName()));
      }
    }
    if (c.pasted)
      survey.reason_box->insertPlainText(c.text);
    else
      Survey::Type(survey.reason_box, c.text);
    Survey::Type(survey.email_box, c.email);
    ASSERT_EQ(survey.PressContinue(), 0);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].toStdString(), server.Expected(c.body));
  }
}

TEST(Parting, WithoutAServerTheProgramEndsQuietly) {
  Survey survey(ClosedAddress());
  Survey::Type(survey.reason_box, QStringLiteral("x"));
  ASSERT_EQ(survey.PressContinue(), 0);  // the hang guard would give -1
  EXPECT_FALSE(survey.form.isVisible());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
}

TEST(Parting, ContinueIsEnabledExactlyWhileTheReasonHoldsText) {
  Survey survey(ClosedAddress());
  QPushButton* next = survey.continue_button;
  EXPECT_FALSE(next->isEnabled());
  QTest::keyClick(survey.reason_box, Qt::Key_A);
  EXPECT_TRUE(next->isEnabled());
  QTest::keyClick(survey.reason_box, Qt::Key_Backspace);
  EXPECT_FALSE(next->isEnabled());
  // The choice does not matter: a reason must be typed for every one.
  Child<QRadioButton>(&survey.form, "RadioButton1")->click();
  EXPECT_FALSE(next->isEnabled());
  QTest::keyClick(survey.reason_box, Qt::Key_Return);  // a line break is a character too
  EXPECT_TRUE(next->isEnabled());
}

TEST(Parting, ClosingIsRefusedBeforeContinueIsPressed) {
  SurveyServer server;
  Survey survey(server.Address());
  Survey::Type(survey.reason_box, QStringLiteral("x"));
  const std::pair<const char*, std::function<void()>> attempts[] = {
      {"Alt+F4 / close()", [&] { survey.form.close(); }},
      {"window manager close", [&] { survey.form.windowHandle()->close(); }},
      {"Escape", [&] { QTest::keyClick(&survey.form, Qt::Key_Escape); }},
  };
  for (const auto& [how, attempt] : attempts) {
    attempt();
    QCoreApplication::processEvents();
    EXPECT_TRUE(survey.form.isVisible()) << how;
  }
  EXPECT_TRUE(server.requests.isEmpty());
  // Once pressed, the window goes.
  ASSERT_EQ(survey.PressContinue(), 0);
  EXPECT_EQ(server.requests.size(), 1);
}

TEST(Parting, InputLimits) {
  Survey survey(ClosedAddress());
  Survey::Type(survey.email_box, QString(60, u'e'));
  EXPECT_EQ(survey.email_box->text().size(), 50);

  // A paste beyond 3000 characters keeps the first ones; typing at the limit adds nothing.
  survey.reason_box->insertPlainText(QString(2990, u'a'));
  survey.reason_box->insertPlainText(QStringLiteral("0123456789ABCDEF"));
  EXPECT_EQ(survey.reason_box->toPlainText(), QString(2990, u'a') + QStringLiteral("0123456789"));
  QTest::keyClicks(survey.reason_box, QStringLiteral("z"));
  EXPECT_EQ(survey.reason_box->toPlainText().size(), 3000);
  // Deleting makes room again.
  QTest::keyClick(survey.reason_box, Qt::Key_Backspace);
  QTest::keyClicks(survey.reason_box, QStringLiteral("z"));
  EXPECT_TRUE(survey.reason_box->toPlainText().endsWith(QStringLiteral("012345678z")));
}

TEST(Parting, WindowAsTheUserSeesIt) {
  Survey survey(ClosedAddress());
  SurveyDialog& f = survey.form;
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Uninstalling the program"));
  EXPECT_EQ(f.size(), QSize(747, 495));
  EXPECT_LE((f.frameGeometry().center() - f.screen()->availableGeometry().center()).manhattanLength(), 2);
  EXPECT_FALSE(f.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
  EXPECT_EQ(Child<QLabel>(&f, "Image1")->size(), QSize(48, 48));
  EXPECT_FALSE(Child<QLabel>(&f, "Image1")->pixmap().isNull());
  EXPECT_TRUE(Child<QAbstractButton>(&f, "rad1")->isChecked());
  EXPECT_TRUE(Child<QPushButton>(&f, "cmbContinue")->isDefault());
  const std::pair<QAbstractButton*, const char*> buttons[] = {
      {Child<QAbstractButton>(&f, "rad1"), "Vorbex lacks the features I need (please describe them below)"},
      {Child<QAbstractButton>(&f, "rad2"),
       "Vorbex is too complicated to use (please describe below what exactly caused difficulties in your work with "
       "the program)"},
      {Child<QAbstractButton>(&f, "rad3"),
       "I am disappointed by the quality of the program, too many bugs (please describe them below) "},
      {Child<QAbstractButton>(&f, "rad4"),
       "I like another program better (please describe below which one and why it is better than Vorbex)"},
      {Child<QAbstractButton>(&f, "rad5"), "Just reinstalling/updating the program"},
      {Child<QAbstractButton>(&f, "RadioButton1"), "Other reason"},
      {Child<QAbstractButton>(&f, "cmbContinue"), "Next Uninstall"},
  };
  for (const auto& [button, text] : buttons) EXPECT_EQ(button->text(), QString::fromUtf8(text));
  EXPECT_EQ(Child<QLabel>(&f, "Label1")->text(),
            QStringLiteral("Uninstalling the program. Why have you uninstalled Vorbex?"));
  EXPECT_EQ(Child<QLabel>(&f, "Label2")->text(),
            QStringLiteral("Please specify the detailed reason for uninstalling the program: "));
  EXPECT_EQ(Child<QLabel>(&f, "Label3")->text(), QStringLiteral("Your e-mail address:"));
}

// The real program waits for the user: it does not end by itself and says nothing.
TEST(Parting, TheProgramWaitsForAnAnswer) {
  EnsureApp();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("PARTING_SURVEY_URL"), QString::fromLatin1(ClosedAddress()));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(PARTING_BINARY), {});
  ASSERT_TRUE(p.waitForStarted(5000));
  EXPECT_FALSE(p.waitForFinished(1500));
  EXPECT_EQ(p.state(), QProcess::Running);
  p.kill();
  p.waitForFinished(5000);
  EXPECT_EQ(p.readAllStandardError(), QByteArray());
  EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
}
