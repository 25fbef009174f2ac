#pragma once
// Signals that end the program (SIGTERM, SIGINT, SIGHUP) are turned into a call on the event
// loop, so the program can save its state and exit in order. Long steps on the GUI thread let
// the event loop run through the two helpers below.
#include <QObject>
#include <functional>

namespace platform {

// Installs the handlers; onTerminate runs on the event loop of parent's thread for as long as
// parent lives. One caller at a time: the next one installs after the previous parent is gone.
void InstallTerminationHandler(QObject* parent, std::function<void()> onTerminate);

// Handles the events already queued on this thread, so windows stay drawn and answer while a
// long step runs on the GUI thread.
void PumpEvents();

// Runs this thread's events for about ms milliseconds, returning sooner when window (a widget)
// is hidden or destroyed meanwhile. Returns whether the window is still shown.
bool WaitWhileShown(QObject* window, int ms);

// Asks the desktop not to start the screen saver while this process lives (session bus,
// org.freedesktop.ScreenSaver). Does nothing when there is no session bus.
void InhibitScreenSaver();

}  // namespace platform
