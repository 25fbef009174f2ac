#pragma once
// A name from an archive as the terminal, the log and the window show it: control characters
// (ESC, CR, BEL, NUL...) written as \x1b, so that a name can neither rewrite the screen nor cut
// a line short.
#include <QString>
#include <string>

QString ShownName(const std::string& bytes);
QString ShownName(const QString& text);
