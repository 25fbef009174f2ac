/*
 * A designer-form dialog for a folder and its include and exclude masks. The folder box uses the
 * typed-path key filter and the mask boxes use the mask filter. OK needs both the folder and the
 * include mask; Folder, Include and Exclude return the boxes as typed.
 */
#include "gui/editor/path_entry_dialog.h"

#include "gui/common/line_key_filter.h"
#include "ui_path_entry_dialog.h"

PathEntryDialog::PathEntryDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::PathEntryDialog>()) {
  ui_->setupUi(this);
  LineKeyFilter::Install(ui_->txtNamePath, engine::filters::TypedPath());
  for (QLineEdit* e : {ui_->txtMaskInclude, ui_->txtMaskExclude}) LineKeyFilter::Install(e, engine::filters::Mask());
  connect(ui_->txtNamePath, &QLineEdit::textChanged, this, &PathEntryDialog::Update);
  connect(ui_->txtMaskInclude, &QLineEdit::textChanged, this, &PathEntryDialog::Update);
  connect(ui_->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Clear resets only the masks, while Clear all also empties the folder; each change to a watched
  // box reruns Update through textChanged.
  connect(ui_->cmdClear, &QPushButton::clicked, this, [this] {
    ui_->txtMaskInclude->setText(QStringLiteral("*.*"));
    ui_->txtMaskExclude->clear();
  });
  connect(ui_->cmdClearAll, &QPushButton::clicked, this, [this] {
    ui_->txtMaskInclude->setText(QStringLiteral("*.*"));
    ui_->txtMaskExclude->clear();
    ui_->txtNamePath->clear();
  });
}

PathEntryDialog::~PathEntryDialog() = default;

void PathEntryDialog::Prepare() {
  ui_->txtMaskInclude->setText(QStringLiteral("*.*"));
  ui_->txtMaskExclude->clear();
  ui_->txtNamePath->clear();
  ui_->txtNamePath->setFocus();
  // Called explicitly because setText and clear emit no textChanged when a box already holds that
  // text.
  Update();
}

void PathEntryDialog::Update() {
  ui_->cmdOK->setEnabled(!ui_->txtNamePath->text().isEmpty() && !ui_->txtMaskInclude->text().isEmpty());
  ui_->cmdClear->setEnabled(!ui_->txtMaskInclude->text().isEmpty());
}

QString PathEntryDialog::Folder() const { return ui_->txtNamePath->text(); }

QString PathEntryDialog::Include() const { return ui_->txtMaskInclude->text(); }

QString PathEntryDialog::Exclude() const { return ui_->txtMaskExclude->text(); }
