/*
 * Sizes and draws a radio button whose caption word-wraps in the space right of the indicator:
 * heightForWidth measures the wrapped caption against the width left after TextLeft, sizeHint
 * reports the one-line size, and paintEvent draws the indicator beside the first line, then the
 * wrapped caption, then a focus frame around the caption's own bounds.
 */
#include "parting/wrapping_radio_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

WrappingRadioButton::WrappingRadioButton(QWidget* parent) : QRadioButton(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrappingRadioButton::heightForWidth(int width) const {
  // The 100000-pixel-tall box leaves only the width to force wrapping; qMax(1, …) keeps a zero or
  // negative width from reaching the measurement, and the 2 pixels match the margin sizeHint and
  // paintEvent use.
  const QRect lines = fontMetrics().boundingRect(QRect(0, 0, qMax(1, width - TextLeft()), 100000), kTextFlags, text());
  return qMax(lines.height(), IndicatorSize().height()) + 2;
}

QSize WrappingRadioButton::sizeHint() const {
  const QSize line = fontMetrics().size(Qt::TextShowMnemonic, text());
  return {TextLeft() + line.width() + 2, qMax(line.height(), IndicatorSize().height()) + 2};
}

// Only the indicator, the label spacing and 120 pixels of caption are required across, so a layout
// may narrow the button and let heightForWidth wrap the caption onto more lines.
QSize WrappingRadioButton::minimumSizeHint() const { return {TextLeft() + 120, sizeHint().height()}; }

void WrappingRadioButton::paintEvent(QPaintEvent*) {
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

QSize WrappingRadioButton::IndicatorSize() const {
  return {style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this),
          style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this)};
}

int WrappingRadioButton::TextLeft() const {
  return IndicatorSize().width() + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, this);
}
