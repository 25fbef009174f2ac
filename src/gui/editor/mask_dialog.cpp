#include "gui/editor/mask_dialog.h"

#include "gui/common/line_key_filter.h"

MaskDialog::MaskDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  for (QLineEdit* e : {txtMaskAdd, txtMaskExclude}) LineKeyFilter::Install(e, engine::filters::Mask());
  connect(txtMaskAdd, &QLineEdit::textChanged, this, &MaskDialog::Update);
  connect(cmbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmbClear, &QPushButton::clicked, this, [this] {
    txtMaskAdd->setText(QStringLiteral("*.*"));
    txtMaskExclude->clear();
  });
  Prepare();
}

void MaskDialog::Prepare() {
  txtMaskAdd->setText(QStringLiteral("*.*"));
  txtMaskExclude->clear();
  txtMaskAdd->setFocus();
  txtMaskAdd->selectAll();
  Update();
}

void MaskDialog::Update() {
  const bool any = !txtMaskAdd->text().isEmpty();
  cmbOk->setEnabled(any);
  cmbClear->setEnabled(any);
}
