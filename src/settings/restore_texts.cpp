/*
 * Fills a RestoreTexts from the language file's [windows_restore] section and lists that section's
 * keys, both driven by one table that pairs each key with the member it sets, so reading and
 * listing cannot drift apart. Count formats numbers for these texts the same way on every desktop
 * language.
 */
#include "settings/restore_texts.h"

#include <QLocale>

#include "platform/ini_file.h"

namespace {

const char kSection[] = "windows_restore";

struct Key {
  const char* key;
  // The member this key fills; Load assigns through it with this->*, so one loop serves every
  // text.
  QString RestoreTexts::*member;
};

// A new RestoreTexts member needs an entry here, or Load never sets it and Keys never lists it;
// Keys returns the keys in this order.
const Key kKeys[] = {
    {"searching", &RestoreTexts::searching},
    {"no_points", &RestoreTexts::no_points},
    {"reading", &RestoreTexts::reading},
    {"files", &RestoreTexts::files},
    {"restoring", &RestoreTexts::restoring},
    {"summary", &RestoreTexts::summary},
    {"missing", &RestoreTexts::missing},
    {"stopped", &RestoreTexts::stopped},
    {"complete", &RestoreTexts::complete},
    {"incomplete", &RestoreTexts::incomplete},
    {"deletions_unknown", &RestoreTexts::deletions_unknown},
    {"mode_full", &RestoreTexts::mode_full},
    {"mode_incremental", &RestoreTexts::mode_incremental},
    {"mode_differential", &RestoreTexts::mode_differential},
    {"mode_unknown", &RestoreTexts::mode_unknown},
    {"col_name", &RestoreTexts::col_name},
    {"col_size", &RestoreTexts::col_size},
    {"col_modified", &RestoreTexts::col_modified},
    {"choose_folder", &RestoreTexts::choose_folder},
    {"no_folder", &RestoreTexts::no_folder},
    {"password_title", &RestoreTexts::password_title},
    {"password_ask", &RestoreTexts::password_ask},
    {"password_wrong", &RestoreTexts::password_wrong},
    {"places_title", &RestoreTexts::places_title},
    {"places_question", &RestoreTexts::places_question},
    {"places_more", &RestoreTexts::places_more},
    {"verifying", &RestoreTexts::verifying},
    {"verify_sound", &RestoreTexts::verify_sound},
    {"verify_damaged", &RestoreTexts::verify_damaged},
    {"verify_password", &RestoreTexts::verify_password},
    {"verify_summary", &RestoreTexts::verify_summary},
    {"hidden_left_out", &RestoreTexts::hidden_left_out},
    {"log_restore_start", &RestoreTexts::log_restore_start},
    {"log_original_places", &RestoreTexts::log_original_places},
    {"log_restore_end", &RestoreTexts::log_restore_end},
    {"log_skipped", &RestoreTexts::log_skipped},
    {"log_more", &RestoreTexts::log_more},
    {"log_verify_start", &RestoreTexts::log_verify_start},
    {"log_verify_end", &RestoreTexts::log_verify_end},
};

}  // namespace

void RestoreTexts::Load(const platform::IniFile& ini) {
  // ValueExists is checked first so that a missing key keeps the English default instead of being
  // overwritten by ReadString's empty fallback; a key present with an empty value still empties
  // the text.
  for (const Key& k : kKeys)
    if (ini.ValueExists(QLatin1String(kSection), QLatin1String(k.key)))
      this->*k.member = ini.ReadString(QLatin1String(kSection), QLatin1String(k.key), QString());
}

std::vector<std::pair<QString, QString>> RestoreTexts::Keys() {
  std::vector<std::pair<QString, QString>> keys;
  // Every table entry is listed, whether or not any file holds it.
  for (const Key& k : kKeys) keys.emplace_back(QLatin1String(kSection), QLatin1String(k.key));
  return keys;
}

QString RestoreTexts::Count(long long n) {
  // Starting from the C locale keeps the digits and group separator fixed whatever the desktop
  // language; with grouping turned on below, 1204 comes out as 1,204.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::DefaultNumberOptions);  // the C locale leaves the separator out unless told
  return c.toString(n);
}
