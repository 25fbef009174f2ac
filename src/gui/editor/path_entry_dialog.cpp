#include "gui/editor/path_entry_dialog.h"

#include "gui/common/line_key_filter.h"

PathEntryDialog::PathEntryDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  LineKeyFilter::Install(txtNamePath, engine::filters::TypedPath());
  for (QLineEdit* e : {txtMaskInclude, txtMaskExclude}) LineKeyFilter::Install(e, engine::filters::Mask());
  connect(txtNamePath, &QLineEdit::textChanged, this, &PathEntryDialog::Update);
  connect(txtMaskInclude, &QLineEdit::textChanged, this, &PathEntryDialog::Update);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmdClear, &QPushButton::clicked, this, [this] {
    txtMaskInclude->setText(QStringLiteral("*.*"));
    txtMaskExclude->clear();
  });
  connect(cmdClearAll, &QPushButton::clicked, this, [this] {
    txtMaskInclude->setText(QStringLiteral("*.*"));
    txtMaskExclude->clear();
    txtNamePath->clear();
  });
}

void PathEntryDialog::Prepare() {
  txtMaskInclude->setText(QStringLiteral("*.*"));
  txtMaskExclude->clear();
  txtNamePath->clear();
  txtNamePath->setFocus();
  Update();
}

void PathEntryDialog::Update() {
  cmdOK->setEnabled(!txtNamePath->text().isEmpty() && !txtMaskInclude->text().isEmpty());
  cmdClear->setEnabled(!txtMaskInclude->text().isEmpty());
}
