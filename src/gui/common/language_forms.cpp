/*
 * Puts the texts of a language file onto live Qt windows. Each text names a window and a control:
 * FindWindow matches the window by object name, FindInWindow searches its child tree, and
 * SetCaption, SetHint or SetColumn write the text in the way the control's type accepts it.
 * ApplyLanguageText handles combo box texts itself, and ApplyLanguageToWindow passes it every
 * loaded text that belongs to one window.
 */
#include "gui/common/language_forms.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "platform/ini_file.h"
#include "settings/language_table.h"

namespace {

bool SameName(const QString& objectName, const QString& name) {
  return objectName.compare(name, Qt::CaseInsensitive) == 0;
}

// Window names are class names ("SettingsDialog"); a window may be named without the "T".
bool IsWindow(const QObject* w, const QString& name) {
  // An unnamed object never matches. Own name "frmSettings" matches both "frmSettings" and
  // "TFRMSETTINGS", but own name "TfrmSettings" does not match "frmSettings".
  const QString own = w->objectName();
  return !own.isEmpty() && (SameName(own, name) || SameName(QLatin1Char('T') + own, name));
}

// The control of that name inside window, not inside another window (dialog) it owns: the
// settings dialog has a frame named like the main window's event-log frame.
QObject* FindInWindow(QObject* window, const QString& name) {
  // Breadth first, so the match nearest to window wins; a dialog child is neither matched nor
  // entered, which keeps its whole subtree out of the search.
  QList<QObject*> queue{window};
  while (!queue.isEmpty()) {
    QObject* o = queue.takeFirst();
    for (QObject* c : o->children()) {
      if (qobject_cast<QDialog*>(c)) continue;
      if (SameName(c->objectName(), name)) return c;
      queue.append(c);
    }
  }
  return nullptr;
}

QWidget* FindWindow(QWidget* root, const QString& name) {
  if (IsWindow(root, name)) return root;
  for (QDialog* d : root->findChildren<QDialog*>())
    if (IsWindow(d, name)) return d;
  return nullptr;
}

// Removes the accelerator marks but keeps a doubled ampersand as one literal: "&Save && exit"
// becomes "Save & exit". The \x01 placeholder protects the literal while the single marks are
// removed.
QString WithoutAccelerator(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

bool SetCaption(QObject* o, const QString& text) {
  // The order of these casts matters: menus, labels, buttons and group boxes are QWidgets too, so
  // the last branch gets only widgets of none of those kinds.
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setText(text);
    a->setStatusTip(WithoutAccelerator(text));
  } else if (auto* m = qobject_cast<QMenu*>(o)) {
    m->setTitle(text);
  } else if (auto* l = qobject_cast<QLabel*>(o)) {
    l->setText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
    b->setText(text);
  } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
    g->setTitle(text);
  } else if (auto* page = qobject_cast<QWidget*>(o)) {
    // A tab page: its caption is the tab's text.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    // Expects a tab page's parent to be a stack whose parent is the tab widget; any other widget,
    // or a page its tab widget does not list, gives false.
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (!tabs || tabs->indexOf(page) < 0) return false;
    tabs->setTabText(tabs->indexOf(page), text);
  } else {
    return false;
  }
  return true;
}

bool SetHint(QObject* o, const QString& text) {
  const QString tip = WithoutAccelerator(text);
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setToolTip(tip);
    a->setStatusTip(tip);
  } else if (auto* w = qobject_cast<QWidget*>(o)) {
    w->setToolTip(tip);
    w->setStatusTip(tip);
  } else {
    return false;
  }
  return true;
}

bool SetColumn(QObject* o, int column, const QString& text) {
  if (auto* tree = qobject_cast<QTreeWidget*>(o); tree && column < tree->columnCount()) {
    tree->headerItem()->setText(column, text);
    return true;
  }
  if (auto* table = qobject_cast<QTableWidget*>(o); table && column < table->columnCount()) {
    // A table has no header item until one is set, so one is created before its text is written.
    if (!table->horizontalHeaderItem(column)) table->setHorizontalHeaderItem(column, new QTableWidgetItem);
    table->horizontalHeaderItem(column)->setText(text);
    return true;
  }
  return false;
}

}  // namespace

bool ApplyLanguageText(QWidget* root, const LanguageText& t) {
  // Member texts are not placed on windows here and report false.
  if (t.kind == LanguageTarget::Member) return false;
  QWidget* window = FindWindow(root, t.window);
  if (!window) return false;
  if (t.kind == LanguageTarget::WindowTitle) {
    window->setWindowTitle(t.text);
    return true;
  }
  QObject* o = FindInWindow(window, t.target);
  if (!o) return false;
  switch (t.kind) {
    case LanguageTarget::Caption: return SetCaption(o, t.text);
    case LanguageTarget::Hint: return SetHint(o, t.text);
    case LanguageTarget::Column: return SetColumn(o, t.index, t.text);
    case LanguageTarget::ListReset:
    case LanguageTarget::ListEntry:
    case LanguageTarget::ListIndex:
    case LanguageTarget::ListItem: {
      auto* list = qobject_cast<QComboBox*>(o);
      if (!list) return false;
      // Filled by the program, not chosen by the user: no change handlers run.
      const QSignalBlocker quiet(list);
      if (t.kind == LanguageTarget::ListReset) list->clear();
      if (t.kind == LanguageTarget::ListEntry) list->addItem(t.text);
      // An out-of-range index is skipped for ListIndex and still reports true, while ListItem
      // reports false for one.
      if (t.kind == LanguageTarget::ListIndex && t.index < list->count()) list->setCurrentIndex(t.index);
      if (t.kind == LanguageTarget::ListItem) {
        if (t.index >= list->count()) return false;
        list->setItemText(t.index, t.text);
      }
      return true;
    }
    default: return false;
  }
}

void ApplyLanguageToWindow(QWidget* window, const LanguageLoader& language) {
  if (!window || !language.Ini()) return;
  // A negative applied index falls back to index 0.
  const int index = language.Applied() < 0 ? 0 : language.Applied();
  // Only texts whose window name matches this window are passed on, so ApplyLanguageText resolves
  // to the window itself rather than to one of its dialogs.
  for (const LanguageText& t : LanguageScreenTexts(*language.Ini(), index))
    if (IsWindow(window, t.window)) ApplyLanguageText(window, t);
}
