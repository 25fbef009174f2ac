#pragma once
// The program-wide state: the settings, texts, paths and run state the floors above hand on.
#include <QString>
#include <QStringList>

#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/ui_texts.h"
#include "shared/environment_port.h"
#include "shared/run_progress.h"
#include "shared/ui_ports.h"
#include "store/schema.h"

class EventLog;
class MailSettings;

class ProgramState {
 public:
  ProgramState();
  ~ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  // Collaborators, set by the owner right after construction.
  EventLog* log = nullptr;
  MailSettings* mail = nullptr;
  IMessages* messages = nullptr;
  IShell* shell = nullptr;
  IEnvironment* environment = nullptr;  // autostart, service mode, switch-off; none: nothing is done

  AppPaths paths;
  Settings settings;
  SettingsFile settings_file{paths};
  UiTexts texts;
  LanguageLoader language_file{paths, texts};

  RunContext run;

  // The running task as the progress displays name it.
  RunSubject RunningTask() const;
};
