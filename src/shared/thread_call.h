#pragma once
// Calls into an object that lives on another thread: the windows and the headless host implement
// the ports on the program's main thread, and a run reaches them from its worker. On the
// object's own thread the call is made at once.
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

// Runs f on target's thread: at once when already there, else later, in order with the other
// calls posted there. Dropped when target is gone before then.
template <typename F>
void PostTo(QObject* target, F&& f) {
  if (QThread::currentThread() == target->thread())
    f();
  else
    QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::QueuedConnection);
}

// Runs f on target's thread and returns what it returns; a caller on another thread waits for
// the answer. The caller must not hold anything target's thread waits for.
template <typename R, typename F>
R AskOn(QObject* target, F&& f) {
  if (QThread::currentThread() == target->thread()) return f();
  R result{};
  QMetaObject::invokeMethod(
      target, [&result, &f] { result = f(); }, Qt::BlockingQueuedConnection);
  return result;
}
