/*
 * Builds four modal input dialogs in code: masks, a file name, a folder with masks, and a copy
 * folder. Every control is created with an object name through Named, and each dialog gets a
 * window name, so language texts and tests can find them; the default English captions are set
 * here. The file and copy-folder dialogs share their layout, key filter and button rules through
 * BuildTypedBox, and each Prepare resets the boxes before a showing.
 */
#include "gui/editor/pickers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/common/language_forms.h"
#include "gui/common/line_key_filter.h"

namespace {

// The button is parented to parent, which owns and later deletes it.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  return Named(new QPushButton(caption, parent), name);
}

// A typed-name box under its label, with Clear and Accept below, which work only while it
// holds text.
void BuildTypedBox(QDialog* d, QLabel* label, QLineEdit* box, QPushButton* clear, QPushButton* accept) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(clear);
  buttons->addWidget(accept);
  // Constructing the layout on d installs it as d's layout; the widgets added to it are reparented
  // to d.
  auto* lay = new QVBoxLayout(d);
  lay->addWidget(label);
  lay->addWidget(box);
  lay->addLayout(buttons);
  d->setMinimumWidth(460);
  // Typed keys go through the path filter; pasted text is not filtered.
  LineKeyFilter::Install(box, editor::filters::TypedPath());
  auto update = [=] {
    clear->setEnabled(!box->text().isEmpty());
    accept->setEnabled(!box->text().isEmpty());
  };
  // d is the context object, so these connections end when the dialog is destroyed; clearing the
  // box emits textChanged and so disables both buttons again.
  QObject::connect(box, &QLineEdit::textChanged, d, update);
  QObject::connect(clear, &QPushButton::clicked, d, [box] {
    box->clear();
    box->setFocus();
  });
  QObject::connect(accept, &QPushButton::clicked, d, &QDialog::accept);
  // Enter triggers Accept, but only while it is enabled, that is, while the box holds text.
  accept->setDefault(true);
  // Sets the starting state: with an empty box, both buttons begin disabled.
  update();
}

}  // namespace

// ---- Masks ---------------------------------------------------------------------------------------

MaskDialog::MaskDialog(QWidget* parent) : QDialog(parent) {
  // The window name that the language texts match; the control names below must stay in step with
  // the language table.
  setObjectName(QStringLiteral("TfrmSelectFiles"));
  setWindowTitle(QStringLiteral("Use the filter to select files"));
  setModal(true);
  LabelSelectFiles = Named(new QLabel(QStringLiteral("Include files:"), this), "LabelSelectFiles");
  LabelExcludeFiles = Named(new QLabel(QStringLiteral("Exclude files:"), this), "LabelExcludeFiles");
  txtMaskAdd = Named(new QLineEdit(this), "txtMaskAdd");
  txtMaskExclude = Named(new QLineEdit(this), "txtMaskExclude");
  for (QLineEdit* e : {txtMaskAdd, txtMaskExclude}) LineKeyFilter::Install(e, editor::filters::Mask());
  cmbOk = Button(this, "cmbOk", QStringLiteral("&OK"));
  cmbClear = Button(this, "cmbClear", QStringLiteral("&Clear"));
  cmbCancel = Button(this, "cmbCancel", QStringLiteral("&Cancel"));
  cmbOk->setDefault(true);
  auto* grid = new QGridLayout;
  grid->addWidget(LabelSelectFiles, 0, 0);
  grid->addWidget(txtMaskAdd, 0, 1);
  grid->addWidget(LabelExcludeFiles, 1, 0);
  grid->addWidget(txtMaskExclude, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {cmbOk, cmbClear, cmbCancel}) buttons->addWidget(b);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(grid);
  lay->addLayout(buttons);
  // Only the include mask drives the buttons; the exclude mask may stay empty.
  connect(txtMaskAdd, &QLineEdit::textChanged, this, &MaskDialog::Update);
  connect(cmbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmbClear, &QPushButton::clicked, this, [this] {
    txtMaskAdd->setText(QStringLiteral("*.*"));
    txtMaskExclude->clear();
  });
  setMinimumWidth(360);
  // Called last, after every widget and connection exists, so Update can reach the buttons and the
  // first showing starts from "*.*" with the text selected.
  Prepare();
  // Language captions are applied here by objectName.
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

// ---- A file by hand ------------------------------------------------------------------------------

FileEntryDialog::FileEntryDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmInputNameFile"));
  setWindowTitle(QStringLiteral("Enter the file name"));
  setModal(true);
  lblInputNameFile = Named(new QLabel(QStringLiteral("Specify the full name to the file:"), this), "lblInputNameFile");
  txtInputNameFile = Named(new QLineEdit(this), "txtInputNameFile");
  cmdClear = Button(this, "cmdClear", QStringLiteral("Clear"));
  cmdAccept = Button(this, "cmdAccept", QStringLiteral("Accept"));
  // Lays out the dialog and wires its buttons: Accept closes it with accept, and Clear empties and
  // refocuses the box.
  BuildTypedBox(this, lblInputNameFile, txtInputNameFile, cmdClear, cmdAccept);
}

void FileEntryDialog::Prepare() {
  txtInputNameFile->clear();
  txtInputNameFile->setFocus();
}

// ---- A folder with masks by hand -----------------------------------------------------------------

PathEntryDialog::PathEntryDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmInputNamePath"));
  setWindowTitle(QStringLiteral("Enter the full directory name"));
  setModal(true);
  lblNamePath =
      Named(new QLabel(QStringLiteral("Specify the full directory name (without filter):"), this), "lblNamePath");
  lblMaskInclude = Named(new QLabel(QStringLiteral("Include files:"), this), "lblMaskInclude");
  lblMaskExclude = Named(new QLabel(QStringLiteral("Exclude files:"), this), "lblMaskExclude");
  txtNamePath = Named(new QLineEdit(this), "txtNamePath");
  txtMaskInclude = Named(new QLineEdit(this), "txtMaskInclude");
  txtMaskExclude = Named(new QLineEdit(this), "txtMaskExclude");
  LineKeyFilter::Install(txtNamePath, editor::filters::TypedPath());
  for (QLineEdit* e : {txtMaskInclude, txtMaskExclude}) LineKeyFilter::Install(e, editor::filters::Mask());
  cmdClear = Button(this, "cmdClear", QStringLiteral("&Clear"));
  cmdOK = Button(this, "cmdOK", QStringLiteral("&OK"));
  cmdClearAll = Button(this, "cmdClearAll", QStringLiteral("&Clear all"));
  cmdCancel = Button(this, "cmdCancel", QStringLiteral("&Cancel"));
  cmdOK->setDefault(true);
  auto* grid = new QGridLayout;
  // The folder label and box span both grid columns; the mask labels and boxes sit side by side
  // below them.
  grid->addWidget(lblNamePath, 0, 0, 1, 2);
  grid->addWidget(txtNamePath, 1, 0, 1, 2);
  grid->addWidget(lblMaskInclude, 2, 0);
  grid->addWidget(txtMaskInclude, 2, 1);
  grid->addWidget(lblMaskExclude, 3, 0);
  grid->addWidget(txtMaskExclude, 3, 1);
  auto* buttons = new QHBoxLayout;
  // Clear sits alone at the left, before the stretch; OK, Clear all and Cancel sit at the right.
  buttons->addWidget(cmdClear);
  buttons->addStretch();
  for (QPushButton* b : {cmdOK, cmdClearAll, cmdCancel}) buttons->addWidget(b);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(grid);
  lay->addLayout(buttons);
  // OK needs both the folder and the include mask, so a change in either box reruns Update.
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
  // Prepare is not called here, so the boxes start empty and the buttons enabled until Prepare or
  // a text change runs Update.
  setMinimumWidth(460);
}

void PathEntryDialog::Prepare() {
  txtMaskInclude->setText(QStringLiteral("*.*"));
  txtMaskExclude->clear();
  txtNamePath->clear();
  txtNamePath->setFocus();
  // Called explicitly because the setText and clear calls above emit no textChanged when a box
  // already holds that text.
  Update();
}

void PathEntryDialog::Update() {
  cmdOK->setEnabled(!txtNamePath->text().isEmpty() && !txtMaskInclude->text().isEmpty());
  cmdClear->setEnabled(!txtMaskInclude->text().isEmpty());
}

// ---- A copy folder by hand -----------------------------------------------------------------------

FolderEntryDialog::FolderEntryDialog(QWidget* parent) : QDialog(parent) {
  // The window name by which language texts find this dialog.
  setObjectName(QStringLiteral("TfrmInputNameFoulder"));
  setWindowTitle(QStringLiteral("Enter the name and the full path to the folder"));
  setModal(true);
  lblInputNameFoulder =
      Named(new QLabel(QStringLiteral("Specify the name (without filter) and the full path to the folder"), this),
            "lblInputNameFoulder");
  txtInputNameFoulder = Named(new QLineEdit(this), "txtInputNameFoulder");
  cmdClear = Button(this, "cmdClear", QStringLiteral("Clear"));
  cmdAccept = Button(this, "cmdAccept", QStringLiteral("Accept"));
  BuildTypedBox(this, lblInputNameFoulder, txtInputNameFoulder, cmdClear, cmdAccept);
}

// Empties and focuses the box; if it held text, textChanged disables both buttons.
void FolderEntryDialog::Prepare() {
  txtInputNameFoulder->clear();
  txtInputNameFoulder->setFocus();
}
