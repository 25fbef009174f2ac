/*
 * Loads a language file by index from the program folder and pushes its texts into UiTexts and,
 * when a view is set, onto the controls.
 */
#include "settings/language_loader.h"

#include <QFileInfo>

#include "platform/ini_file.h"
#include "settings/language_table.h"

LanguageLoader::LanguageLoader(const AppPaths& paths, UiTexts& texts) : paths_(paths), texts_(texts) {}

LanguageLoader::~LanguageLoader() = default;

void LanguageLoader::Load(int index) {
  const QString path = paths_.program + LanguageFileName(index);
  if (!QFileInfo::exists(path)) return;
  auto ini = std::make_unique<platform::IniFile>(path, LanguageCodePage(index));
  // A file that cannot be read would blank every caption: it counts as missing.
  if (!ini->Load()) return;
  // The new file replaces the one held only after a successful load, so a failed load keeps the
  // previous language fully usable.
  ini_ = std::move(ini);
  Apply(index);
}

void LanguageLoader::Apply(int index) {
  if (!ini_) return;
  ApplyLanguageMembers(*ini_, texts_);
  applied_ = index;
  if (!view_) return;
  for (const LanguageText& t : LanguageScreenTexts(*ini_, index)) view_->ApplyLanguageText(t);
}
