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

struct AppPaths;

class FtpServerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FtpServerDialog(QWidget* parent = nullptr);
  // Adding a new connection or editing one; the list dialog sets it before each showing.
  enum class Mode { None, Add, Edit };
  Mode mode = Mode::None;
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
};

class FtpServerListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FtpServerListDialog(const AppPaths& paths, QWidget* parent = nullptr);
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
  const AppPaths& paths_;
};
