#pragma once
// The behaviour shared by the dialogs that take one typed name: Clear and Accept work only while
// the box holds text, and the box takes only what a path may hold.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

void WireTypedNameBox(QDialog* dialog, QLineEdit* box, QPushButton* clear, QPushButton* accept);
