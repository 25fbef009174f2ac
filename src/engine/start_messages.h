#pragma once
// What the program says when it cannot start: the window, the service and a run that finds the
// task database gone all say it alike.
#include <QString>

inline const QString kCannotStartText = QStringLiteral(
    "Cannot start Vorbex. Either your account lacks access permissions or the Vorbex folder is damaged.");
inline const QString kAlreadyRunningText = QStringLiteral("Vorbex is already running!");
