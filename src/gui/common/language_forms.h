#pragma once
// The language file's texts on the windows: each text finds its window and control by object
// name (letter case aside), so a window that does not exist yet simply receives nothing.
#include <QWidget>

#include "settings/language_loader.h"
#include "shared/ui_ports.h"

// Applies one text below root: to root itself when it is the text's window, else to a dialog
// of that name among root's children. False when no such window or control exists.
bool ApplyLanguageText(QWidget* root, const LanguageText& text);

// Applies every text of the loaded language file (language.Ini()) that belongs to window,
// matched by the window's object name. Nothing when no language file has been loaded.
void ApplyLanguageToWindow(QWidget* window, const LanguageLoader& language);

// Gives a control the object name by which the language texts (and the tests) find it.
template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}
