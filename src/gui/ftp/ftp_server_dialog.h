#pragma once
// The dialog that adds or edits one saved FTP connection.
#include <QDialog>

#include "settings/ftp_servers.h"
#include "ui_ftp_server_dialog.h"

class ProgramState;

class FtpServerDialog : public QDialog, public Ui::FtpServerDialog {
  Q_OBJECT
 public:
  // How the dialog is shown (ProgramState's ftp_dialog_mode).
  static constexpr unsigned char kModeAdd = 6;
  static constexpr unsigned char kModeEdit = 7;

  explicit FtpServerDialog(ProgramState& data, QWidget* parent = nullptr);
  FtpConnection Fields() const;
  void SetFields(const FtpConnection& c);
  void ClearFields();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void UpdateOk();
  ProgramState& data_;
};
