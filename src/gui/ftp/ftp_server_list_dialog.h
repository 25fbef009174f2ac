#pragma once
// The saved FTP connections: the list dialog and the dialog that edits one connection.
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "settings/ftp_servers.h"
#include "gui/common/form_hooks.h"

class ProgramState;

class FtpServerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FtpServerDialog(ProgramState& data, QWidget* parent = nullptr);
  QGroupBox* GroupBoxFTP;
  QLineEdit *txtTitle, *txtAddressFTP, *txtPort, *txtLogin, *txtPassword, *txtRootDirectory;
  QPushButton *cmdAddFTP, *BitBtn2;
  FtpConnection Fields() const;
  void SetFields(const FtpConnection& c);
  void ClearFields();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void UpdateOk();
  ProgramState& data_;
};

class FtpServerListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FtpServerListDialog(ProgramState& data, QWidget* parent = nullptr);
  QListWidget* ListBoxFTP;
  QPushButton *cmdAddFTP, *cmdEditFTP, *cmdDeleteFTP, *cmdOK;
  FtpServerDialog* ftpServerDialog;
  FormHooks hooks;

  // Fills the list from ftp.ini; done before every showing.
  void Prepare();
  void onAdd();
  void onEdit();
  void onDelete();
  // The title of the selected row, empty when none.
  QString SelectedTitle() const;

 private:
  FtpServerList List() const;
  void EnableEditing(bool any);
  ProgramState& data_;
};
