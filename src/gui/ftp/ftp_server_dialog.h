#pragma once
// The dialog that adds or edits one saved FTP connection.
#include <QDialog>

#include "settings/ftp_servers.h"
#include "ui_ftp_server_dialog.h"

class FtpServerDialog : public QDialog, public Ui::FtpServerDialog {
  Q_OBJECT
 public:
  explicit FtpServerDialog(QWidget* parent = nullptr);
  // Adding a new connection or editing one; the list dialog sets it before each showing.
  enum class Mode { None, Add, Edit };
  Mode mode = Mode::None;
  FtpConnection Fields() const;
  void SetFields(const FtpConnection& c);
  void ClearFields();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void UpdateOk();
};
