#pragma once
// The saved FTP connections: the list dialog and the dialog that edits one connection.
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "config/core/ftp_servers.h"
#include "config/forms/form_hooks.h"

class TDATA_PROGRAM;

class TfrmAddEditFTP : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAddEditFTP(TDATA_PROGRAM& data, QWidget* parent = nullptr);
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
  TDATA_PROGRAM& data_;
};

class TfrmListFTPServer : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmListFTPServer(TDATA_PROGRAM& data, QWidget* parent = nullptr);
  QListWidget* ListBoxFTP;
  QPushButton *cmdAddFTP, *cmdEditFTP, *cmdDeleteFTP, *cmdOK;
  TfrmAddEditFTP* frmAddEditFTP;
  FormHooks hooks;

  // Fills the list from ftp.ini; done before every showing.
  void Prepare();
  void AddClick();
  void EditClick();
  void DeleteClick();
  // The title of the selected row, empty when none.
  QString SelectedTitle() const;

 private:
  FtpServerList List() const;
  void EnableEditing(bool any);
  TDATA_PROGRAM& data_;
};
