#pragma once
// A control of a window found by its object name, the name the language file and the .ui file
// know it by: tests reach a window's controls this way, not through its members.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

namespace hktest {

template <typename T>
T* Child(const QObject* window, const char* name) {
  T* found = window->findChild<T*>(QLatin1String(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

}  // namespace hktest

using hktest::Child;
