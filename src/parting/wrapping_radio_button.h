#pragma once
// A radio button whose caption wraps onto a second line instead of running out of the window:
// the longest survey choices are wider than the window in common Linux desktop fonts.
#include <QRadioButton>

class WrappingRadioButton : public QRadioButton {
 public:
  explicit WrappingRadioButton(QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override;

 private:
  static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QSize IndicatorSize() const;
  int TextLeft() const;
};
