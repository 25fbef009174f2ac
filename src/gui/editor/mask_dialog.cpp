/*
 * A designer-form dialog for an include mask and an exclude mask, both typed through the engine's
 * mask key filter; Include and Exclude return them as typed.
 */
#include "gui/editor/mask_dialog.h"

#include "gui/common/line_key_filter.h"
#include "ui_mask_dialog.h"

MaskDialog::MaskDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::MaskDialog>()) {
  ui_->setupUi(this);
  for (QLineEdit* e : {ui_->txtMaskAdd, ui_->txtMaskExclude}) LineKeyFilter::Install(e, engine::filters::Mask());
  connect(ui_->txtMaskAdd, &QLineEdit::textChanged, this, &MaskDialog::Update);
  connect(ui_->cmbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->cmbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->cmbClear, &QPushButton::clicked, this, [this] {
    ui_->txtMaskAdd->setText(QStringLiteral("*.*"));
    ui_->txtMaskExclude->clear();
  });
  // Run here so that even the first showing starts reset, with OK enabled for "*.*".
  Prepare();
}

MaskDialog::~MaskDialog() = default;

void MaskDialog::Prepare() {
  ui_->txtMaskAdd->setText(QStringLiteral("*.*"));
  ui_->txtMaskExclude->clear();
  ui_->txtMaskAdd->setFocus();
  // Selected so that the first key typed replaces the default mask.
  ui_->txtMaskAdd->selectAll();
  Update();
}

void MaskDialog::Update() {
  // Only the include mask is required; the exclude mask may stay empty.
  const bool any = !ui_->txtMaskAdd->text().isEmpty();
  ui_->cmbOk->setEnabled(any);
  ui_->cmbClear->setEnabled(any);
}

QString MaskDialog::Include() const { return ui_->txtMaskAdd->text(); }

QString MaskDialog::Exclude() const { return ui_->txtMaskExclude->text(); }
