/*
 * Filters the box as a typed path and keeps Clear and Accept enabled only while it holds text.
 */
#include "gui/editor/typed_name_box.h"

#include "gui/common/line_key_filter.h"

void WireTypedNameBox(QDialog* dialog, QLineEdit* box, QPushButton* clear, QPushButton* accept) {
  LineKeyFilter::Install(box, engine::filters::TypedPath());
  auto update = [=] {
    clear->setEnabled(!box->text().isEmpty());
    accept->setEnabled(!box->text().isEmpty());
  };
  QObject::connect(box, &QLineEdit::textChanged, dialog, update);
  QObject::connect(clear, &QPushButton::clicked, dialog, [box] {
    box->clear();
    box->setFocus();
  });
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  // Sets the buttons once for the starting text, since textChanged fires only later.
  update();
}
