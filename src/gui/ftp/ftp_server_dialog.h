#pragma once
// The dialog that adds or edits one saved FTP connection.
#include <QDialog>
#include <memory>

#include "settings/ftp_servers.h"

namespace Ui {
class FtpServerDialog;
}

class FtpServerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FtpServerDialog(QWidget* parent = nullptr);
  ~FtpServerDialog() override;
  // Adding a new connection or editing one; the list dialog sets it before each showing.
  enum class Mode { None, Add, Edit };
  void SetMode(Mode mode) { mode_ = mode; }
  FtpConnection Fields() const;
  void SetFields(const FtpConnection& c);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void UpdateOk();

  std::unique_ptr<Ui::FtpServerDialog> ui_;
  Mode mode_ = Mode::None;
};
