#pragma once
// The saved FTP connections: pick one, add, edit or delete them.
#include <QDialog>
#include <memory>

#include "gui/common/form_hooks.h"
#include "gui/ftp/ftp_server_dialog.h"
#include "settings/ftp_servers.h"

struct AppPaths;
namespace Ui {
class FtpServerListDialog;
}

class FtpServerListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FtpServerListDialog(const AppPaths& paths, QWidget* parent = nullptr);
  ~FtpServerListDialog() override;
  // How its warnings and the connection dialog are shown; the editor passes its own.
  void SetHooks(const FormHooks& hooks) { hooks_ = hooks; }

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

  std::unique_ptr<Ui::FtpServerListDialog> ui_;
  FtpServerDialog* server_dialog_;
  FormHooks hooks_;
  const AppPaths& paths_;
};
