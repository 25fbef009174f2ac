#pragma once
// Reads a language file of the program folder and hands its texts to UiTexts and, when there is
// one, to the view that shows the captions.
#include <memory>

#include "settings/app_paths.h"
#include "settings/ui_texts.h"
#include "shared/ui_ports.h"

namespace platform {
class IniFile;
}

class LanguageLoader {
 public:
  // paths is read at each load: the program folder may still change after construction.
  LanguageLoader(const AppPaths& paths, UiTexts& texts);
  ~LanguageLoader();
  LanguageLoader(const LanguageLoader&) = delete;
  LanguageLoader& operator=(const LanguageLoader&) = delete;

  // Where the captions go; none: the texts only. The window comes after the loader.
  void SetView(ILanguageView* view) { view_ = view; }

  // Opens the language file of the index (0 English, 1 Russian) when it exists and applies it;
  // a missing or unreadable file changes nothing.
  void Load(int index);
  // Every text of the loaded file to its member or control, then the language list to index.
  void Apply(int index);

  // The file loaded last; null before.
  const platform::IniFile* Ini() const { return ini_.get(); }
  // The index of the language file applied last (-1: none yet).
  int Applied() const { return applied_; }

 private:
  const AppPaths& paths_;
  UiTexts& texts_;
  ILanguageView* view_ = nullptr;
  std::unique_ptr<platform::IniFile> ini_;
  int applied_ = -1;
};
