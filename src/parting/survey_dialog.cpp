#include "parting/survey_dialog.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "parting/survey_post.h"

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

// A radio button whose caption wraps onto a second line instead of running out of the window:
// the longest choices are wider than the window in common Linux desktop fonts.
class WrappingRadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QRect lines =
        fontMetrics().boundingRect(QRect(0, 0, qMax(1, width - TextLeft()), 100000), kTextFlags, text());
    return qMax(lines.height(), IndicatorSize().height()) + 2;
  }
  QSize sizeHint() const override {
    const QSize line = fontMetrics().size(Qt::TextShowMnemonic, text());
    return {TextLeft() + line.width() + 2, qMax(line.height(), IndicatorSize().height()) + 2};
  }
  QSize minimumSizeHint() const override { return {TextLeft() + 120, sizeHint().height()}; }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator stands beside the first line.
    option.rect.setHeight(qMax(fontMetrics().height(), IndicatorSize().height()) + 2);
    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);
    const QRect textRect = rect().adjusted(TextLeft(), 1, 0, -1);
    style()->drawItemText(&painter, textRect, kTextFlags, palette(), isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = fontMetrics().boundingRect(textRect, kTextFlags, text()).adjusted(-1, 0, 1, 0);
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }

 private:
  static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QSize IndicatorSize() const {
    return {style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this)};
  }
  int TextLeft() const {
    return IndicatorSize().width() + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this);
  }
};

QRadioButton* Choice(QWidget* parent, const char* name, const QString& caption) {
  QRadioButton* button = new WrappingRadioButton(caption, parent);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  button->setSizePolicy(policy);
  button->setObjectName(QLatin1String(name));
  return button;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

}  // namespace

SurveyDialog::SurveyDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Uninstalling the program"));
  // A title bar without close, minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setFixedSize(48, 48);
  Image1->setPixmap(SurveyPicture());
  setWindowIcon(QIcon(SurveyPicture()));

  Label1 = Caption(this, "Label1", QStringLiteral("Uninstalling the program. Why have you uninstalled Vorbex?"));
  QFont heading = Label1->font();
  heading.setBold(true);
  Label1->setFont(heading);
  Label1->setWordWrap(true);

  rad1 = Choice(this, "rad1", QStringLiteral("Vorbex lacks the features I need (please describe them below)"));
  rad2 =
      Choice(this, "rad2",
             QStringLiteral("Vorbex is too complicated to use (please describe below what exactly caused difficulties "
                            "in your work with the program)"));
  rad3 = Choice(
      this, "rad3",
      QStringLiteral("I am disappointed by the quality of the program, too many bugs (please describe them below) "));
  rad4 =
      Choice(this, "rad4",
             QStringLiteral("I like another program better (please describe below which one and why it is better than "
                            "Vorbex)"));
  rad5 = Choice(this, "rad5", QStringLiteral("Just reinstalling/updating the program"));
  RadioButton1 = Choice(this, "RadioButton1", QStringLiteral("Other reason"));
  rad1->setChecked(true);

  Label2 = Caption(this, "Label2", QStringLiteral("Please specify the detailed reason for uninstalling the program: "));
  txtInfoDelete = new QPlainTextEdit(this);
  txtInfoDelete->setObjectName(QStringLiteral("txtInfoDelete"));
  txtInfoDelete->setTabChangesFocus(true);
  Label3 = Caption(this, "Label3", QStringLiteral("Your e-mail address:"));
  txtemail = new QLineEdit(this);
  txtemail->setObjectName(QStringLiteral("txtemail"));
  txtemail->setMaxLength(kEmailMaxLength);
  txtemail->setFixedWidth(320);

  cmbContinue = new QPushButton(QStringLiteral("Next Uninstall"), this);
  cmbContinue->setObjectName(QStringLiteral("cmbContinue"));
  cmbContinue->setDefault(true);
  cmbContinue->setEnabled(false);
  cmbContinue->setMinimumWidth(120);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addWidget(Label1, 1, Qt::AlignVCenter);
  auto* choices = new QVBoxLayout;
  choices->setContentsMargins(60, 0, 0, 0);
  choices->setSpacing(6);
  for (QRadioButton* button : {rad1, rad2, rad3, rad4, rad5, RadioButton1}) choices->addWidget(button);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Label3);
  bottom->addWidget(txtemail);
  bottom->addStretch(1);
  bottom->addWidget(cmbContinue);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(8);
  root->addLayout(top);
  root->addLayout(choices);
  root->addWidget(Label2);
  root->addWidget(txtInfoDelete, 1);
  root->addLayout(bottom);
  setFixedSize(747, 495);

  connect(txtInfoDelete->document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { LimitInfoDelete(position, added); });
  connect(txtInfoDelete, &QPlainTextEdit::textChanged, this, &SurveyDialog::onReasonEdited);
  connect(cmbContinue, &QPushButton::clicked, this, &SurveyDialog::onContinue);
}

SurveyDialog::~SurveyDialog() {
  if (post_) post_->wait();
}

QString SurveyDialog::ChosenReason() const {
  const std::pair<const QRadioButton*, QString> reasons[] = {
      {rad1, QStringLiteral("В Vorbex отсутствует мне нужный функционал")},
      {rad2, QStringLiteral("Программа сложна в использовании")},
      {rad3, QStringLiteral("Не устраивает качество программы, много ошибок")},
      {rad4, QStringLiteral("Другая программа мне понравилась больше")},
      {rad5, QStringLiteral("Просто переустанавливаю (обновляю) программу")},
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
  if (continuePressed_)
    event->accept();
  else
    event->ignore();
}

void SurveyDialog::onReasonEdited() { cmbContinue->setEnabled(!txtInfoDelete->toPlainText().isEmpty()); }

// The memo takes at most kInfoDeleteMaxLength characters: what a paste or key brings beyond that
// is cut from the end of the insertion, as a length-limited edit control does.
void SurveyDialog::LimitInfoDelete(int position, int added) {
  QTextDocument* document = txtInfoDelete->document();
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
  if (continuePressed_) return;
  continuePressed_ = true;
  reason_ = ChosenReason();
  const QByteArray url = parting::SurveyUrl();
  const QByteArray body = parting::SurveyBody(reason_, txtInfoDelete->toPlainText(), txtemail->text());
  // The post waits on its own thread so the window keeps painting and taking input; whatever
  // its outcome, the window closes afterwards and the program ends with it.
  post_.reset(QThread::create([url, body] { parting::PostSurvey(url, body); }));
  connect(post_.get(), &QThread::finished, this, &QWidget::close);
  post_->start();
}
