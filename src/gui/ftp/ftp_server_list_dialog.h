#pragma once
// The saved FTP connections: pick one, add, edit or delete them.
#include <QDialog>

#include "gui/common/form_hooks.h"
#include "gui/ftp/ftp_server_dialog.h"
#include "settings/ftp_servers.h"
#include "ui_ftp_server_list_dialog.h"

struct AppPaths;

class FtpServerListDialog : public QDialog, public Ui::FtpServerListDialog {
  Q_OBJECT
 public:
  explicit FtpServerListDialog(const AppPaths& paths, QWidget* parent = nullptr);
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
  const AppPaths& paths_;
};
