#pragma once
// Applies a keyboard filter of the editor core to a line edit: typed keys it refuses are dropped,
// pasted text is not filtered.
#include <QLineEdit>
#include <QObject>

#include "engine/task_form.h"

class LineKeyFilter : public QObject {
 public:
  LineKeyFilter(QLineEdit* edit, engine::KeyFilter filter);
  static void Install(QLineEdit* edit, const engine::KeyFilter& filter) { new LineKeyFilter(edit, filter); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QLineEdit* edit_;
  engine::KeyFilter filter_;
};
