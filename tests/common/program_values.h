#pragma once
// The values the program's core owns (its folders, settings, interface texts and the run under
// way), for tests that build stages and dialogs without a whole core.
#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/ui_texts.h"

namespace hktest {

struct ProgramValues {
  AppPaths paths;
  Settings settings;
  SettingsFile settings_file{paths};
  UiTexts texts;
  LanguageLoader language_file{paths, texts};
  RunContext run;
};

}  // namespace hktest
