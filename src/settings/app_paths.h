#pragma once
// The folders and files the program works in. Folders end in "/".
#include <QString>

struct AppPaths {
  QString program;
  QString log;        // the event log file
  QString system;     // the folder of the service tool
  QString temp_root;  // root of the default temporary folder

  // The default temporary folder, ending in "/".
  QString DefaultTempFolder() const { return temp_root + QStringLiteral("/VX_92FF/"); }
  QString SettingsPath() const { return program + QStringLiteral("setting.ini"); }
};
