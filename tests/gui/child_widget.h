#pragma once
// A window keeps its form to itself; a test reaches a control by the object name the language
// table knows it by.
#include <gtest/gtest.h>
#include <QObject>
#include <QString>

namespace hktest {

// The control of that name and kind below window; a failure of the test when there is none.
template <typename W>
W* Child(const QObject* window, const char* name) {
  W* w = window->findChild<W*>(QLatin1String(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

}  // namespace hktest
