#include "parting/survey_dialog.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>
#include <cstring>

#include "parting/survey_post.h"
#include "ui_survey_dialog.h"

namespace {

// A closed storage chest with a question mark: what went wrong?
QPixmap SurveyPicture() {
  const qreal ratio = qApp->devicePixelRatio();
  QPixmap pixmap(QSize(48, 48) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient body(0, 16, 0, 45);
  body.setColorAt(0, QColor(0x3f, 0x7c, 0xb8));
  body.setColorAt(1, QColor(0x24, 0x4f, 0x7f));
  p.setPen(QPen(QColor(0x1b, 0x3b, 0x60), 1.5));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(6.5, 17.5, 35, 27), 4, 4);
  p.setBrush(QColor(0x6b, 0xa3, 0xdb));
  p.drawRoundedRect(QRectF(3.5, 9.5, 41, 10), 3, 3);
  QFont font = p.font();
  font.setPixelSize(21);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(6.5, 18.5, 35, 26), Qt::AlignCenter, QStringLiteral("?"));
  return pixmap;
}

// The window is the program's only one and is shown by the uninstaller: it should not add a
// taskbar entry. X11 window managers read _NET_WM_STATE_SKIP_TASKBAR when the window is mapped,
// so this runs before the first show. Wayland has no such request; the offscreen platform has
// no taskbar.
void SkipTaskbar(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
  };
  const xcb_atom_t state = atom("_NET_WM_STATE");
  const xcb_atom_t skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window->winId()), state,
                      XCB_ATOM_ATOM, 32, 1, &skip);
  xcb_flush(connection);
}

}  // namespace

SurveyDialog::SurveyDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::SurveyDialog>()) {
  ui_->setupUi(this);
  // A title bar without close, minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ui_->Image1->setPixmap(SurveyPicture());
  setWindowIcon(QIcon(SurveyPicture()));
  ui_->txtemail->setMaxLength(kEmailMaxLength);

  connect(ui_->txtInfoDelete->document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { LimitInfoDelete(position, added); });
  connect(ui_->txtInfoDelete, &QPlainTextEdit::textChanged, this, &SurveyDialog::onReasonEdited);
  connect(ui_->cmbContinue, &QPushButton::clicked, this, &SurveyDialog::onContinue);
}

SurveyDialog::~SurveyDialog() {
  if (post_) post_->wait();
}

QString SurveyDialog::ChosenReason() const {
  const std::pair<const QRadioButton*, QString> reasons[] = {
      {ui_->rad1, QStringLiteral("В Vorbex отсутствует мне нужный функционал")},
      {ui_->rad2, QStringLiteral("Программа сложна в использовании")},
      {ui_->rad3, QStringLiteral("Не устраивает качество программы, много ошибок")},
      {ui_->rad4, QStringLiteral("Другая программа мне понравилась больше")},
      {ui_->rad5, QStringLiteral("Просто переустанавливаю (обновляю) программу")},
  };
  for (const auto& [button, text] : reasons)
    if (button->isChecked()) return text;
  return QStringLiteral("Другая причина");
}

void SurveyDialog::showEvent(QShowEvent* event) {
  if (!activated_) {
    activated_ = true;
    onFirstShow();
  }
  QDialog::showEvent(event);
}

void SurveyDialog::closeEvent(QCloseEvent* event) { onClose(event); }

void SurveyDialog::onFirstShow() { SkipTaskbar(this); }

// Alt+F4 and the window manager's close request land here too: the survey ends only through
// cmbContinue.
void SurveyDialog::onClose(QCloseEvent* event) {
  if (continue_pressed_)
    event->accept();
  else
    event->ignore();
}

void SurveyDialog::onReasonEdited() { ui_->cmbContinue->setEnabled(!ui_->txtInfoDelete->toPlainText().isEmpty()); }

// The memo takes at most kInfoDeleteMaxLength characters: what a paste or key brings beyond that
// is cut from the end of the insertion, as a length-limited edit control does.
void SurveyDialog::LimitInfoDelete(int position, int added) {
  QTextDocument* document = ui_->txtInfoDelete->document();
  const int excess = document->characterCount() - 1 - kInfoDeleteMaxLength;  // minus the final paragraph mark
  if (excess <= 0 || added <= 0) return;
  const int end = position + added;
  int cut = qMin(excess, added);
  if (cut < added && document->characterAt(end - cut).isLowSurrogate()) ++cut;  // never half a character
  QTextCursor cursor(document);
  cursor.setPosition(end - cut);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void SurveyDialog::onContinue() {
  // One post per run: clicks while it waits do nothing.
  if (continue_pressed_) return;
  continue_pressed_ = true;
  reason_ = ChosenReason();
  const QByteArray url = parting::SurveyUrl();
  const QByteArray body = parting::SurveyBody(reason_, ui_->txtInfoDelete->toPlainText(), ui_->txtemail->text());
  // The post waits on its own thread so the window keeps painting and taking input; whatever
  // its outcome, the window closes afterwards and the program ends with it.
  post_.reset(QThread::create([url, body] { parting::PostSurvey(url, body); }));
  connect(post_.get(), &QThread::finished, this, &QWidget::close);
  post_->start();
}
