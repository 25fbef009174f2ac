#pragma once
// Where every key of a language file goes: one table, in the order the keys are read, and the
// texts that follow from them (hints and pop-up menus that repeat a menu caption, the language
// list, the warning windows).
#include <QString>
#include <utility>
#include <vector>

#include "settings/ui_texts.h"
#include "shared/ui_ports.h"

namespace platform {
class IniFile;
}

// One reading of a key. A key may be read more than once, for another target each time.
struct LanguageReading {
  const char* section;
  const char* key;
  const char* window;  // object name of the window; null for a member
  const char* target;  // object name of the control (letter case aside), or the member's name
  LanguageTarget kind;
  int index = 0;                       // the column, or the entry of the language list
  QString UiTexts::*member = nullptr;  // kind Member only
};

// Every reading, in reading order.
const std::vector<LanguageReading>& LanguageReadings();

// The text a member keeps when the file gives it none.
inline const QString kRunTaskErrorFallback = QStringLiteral("Cannot continue executing the task, please try again...");

// The screen texts of a language file in the order they are applied, ending with the language
// list set to languageIndex. Members are not among them.
std::vector<LanguageText> LanguageScreenTexts(const platform::IniFile& ini, int languageIndex);

// The member texts of a language file into texts.
void ApplyLanguageMembers(const platform::IniFile& ini, UiTexts& texts);

// Keys (section, key) a language file may hold beyond the readings; without one the control
// keeps its built-in text.
std::vector<std::pair<QString, QString>> OptionalLanguageKeys();

// The language file of an index: 0 English, 1 Russian, anything else English.
QString LanguageFileName(int index);
// The code page a language file is read in when it is not UTF-8.
const char* LanguageCodePage(int index);
