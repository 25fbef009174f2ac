#pragma once
// Asking a person at the terminal for a password, without echoing it, or for an answer.
#include <string>

namespace platform {

// Prints prompt on the controlling terminal and reads one line from it with echo off. False
// when there is no terminal (a script, a service) or the input ended.
bool AskSecret(const char* prompt, std::string* secret);
// The same with echo, for a question such as "[y/N]".
bool AskLine(const char* prompt, std::string* answer);

}  // namespace platform
