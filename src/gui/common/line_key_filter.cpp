/*
 * Drops printable key presses in one line edit when the engine's KeyFilter refuses them; every
 * other event reaches the edit.
 */
#include "gui/common/line_key_filter.h"

#include <QKeyEvent>

LineKeyFilter::LineKeyFilter(QLineEdit* edit, engine::KeyFilter filter)
    : QObject(edit), edit_(edit), filter_(std::move(filter)) {
  edit->installEventFilter(this);
}

bool LineKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  if (watched != edit_ || e->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  // Shortcuts (paste among them) and control keys such as Backspace pass.
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  const QString typed = key->text();
  if (typed.isEmpty() || !typed.at(0).isPrint()) return false;
  QString rest = edit_->text();
  // A typed key replaces the selection, so the filter checks the text without it: "abc" with "b"
  // selected is checked as "ac".
  if (edit_->hasSelectedText()) rest.remove(edit_->selectionStart(), edit_->selectedText().size());
  return !filter_.Accepts(rest, typed);
}
