#pragma once
// Service mode: a systemd user unit that runs the program without a window on the same program
// folder, and systemctl, which installs, stops and removes it.
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

namespace platform {

inline constexpr const char* kServiceUnitName = "hoardkeep.service";
// systemctl answers in moments; a user manager that hangs must not hold the program for ever.
inline constexpr int kSystemctlTimeoutMs = 60000;
// How long systemd waits after SIGTERM before it kills the service. A clean stop ends the run
// at once except a disc burn, which the run gives up after a minute without progress.
inline constexpr int kServiceStopSeconds = 120;

QString UserUnitFolder();   // $XDG_CONFIG_HOME/systemd/user
QString ServiceUnitPath();  // UserUnitFolder() + "/hoardkeep.service"

// The regional-format variables of this session (LANG, LC_ALL, LC_TIME and the program's own
// format variables) that are set, so a service reads task times as this desktop wrote them.
QVector<QPair<QString, QString>> RegionalEnvironment();

// The unit's text. Empty when a path or value holds a line break or another control character.
QString ServiceUnitText(const QString& executable, const QString& programFolder,
                        const QVector<QPair<QString, QString>>& environment);

// Adds the program condition to a unit written by an earlier version that starts this
// executable; a unit that starts something else, or has a condition already, stays as it is.
// True when the file was rewritten (the user manager then needs a reload).
bool UpgradeServiceUnit(const QString& executable);

// True when the user manager keeps running after logout (lingering is on for the user).
bool LingerEnabled(const QString& lingerFolder = QStringLiteral("/var/lib/systemd/linger"));

// systemctl found on PATH (absolute), or empty.
QString FindSystemctl();

// Disables and removes the unit: systemctl --user disable --now, the unit file and any link
// to it left in the user unit folder, then a reload of the user manager. True when no unit is
// left behind; messages (systemctl's own among them) go to log.
bool RemoveServiceUnit(const QString& systemctl, QStringList* log);

}  // namespace platform
