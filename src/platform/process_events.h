#pragma once
// Signals that end the program (SIGTERM, SIGINT, SIGHUP) are turned into a call on the event
// loop, so the program can save its state and exit in order. A window that waits a moment on its
// own thread goes on answering through WaitWhileShown.
#include <QObject>
#include <functional>

namespace platform {

// Installs the handlers; onTerminate runs on the event loop of parent's thread for as long as
// parent lives. One caller at a time: the next one installs after the previous parent is gone.
void InstallTerminationHandler(QObject* parent, std::function<void()> onTerminate);

// Runs this thread's events for about ms milliseconds, returning sooner when window (a widget)
// is hidden or destroyed meanwhile. Returns whether the window is still shown.
bool WaitWhileShown(QObject* window, int ms);

// Asks the desktop not to start the screen saver while this process lives (session bus,
// org.freedesktop.ScreenSaver). Does nothing when there is no session bus.
void InhibitScreenSaver();

}  // namespace platform
