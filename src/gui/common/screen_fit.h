#pragma once
// Windows on small screens (a netbook's 1024x600): a window larger than the screen's free area
// is made smaller before it shows, so that its buttons stay in reach.
class QRect;
class QWidget;

// Shrinks window to the free area of its screen (the desktop's panels left out, room kept for the
// title bar); a window that fits is left as it is.
void FitIntoScreen(QWidget* window);
// The same for a screen whose free area is free.
void FitIntoArea(QWidget* window, const QRect& free);
