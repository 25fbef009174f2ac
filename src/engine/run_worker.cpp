/*
 * Start runs work on a std::thread. It then queues a step onto this object's thread that joins the
 * thread, calls done and emits Finished. Wait joins directly; when it gets there first, the queued
 * step finds nothing joinable and skips done.
 */
#include "engine/run_worker.h"

#include <QMetaObject>

RunWorker::RunWorker(QObject* parent) : QObject(parent) {}

RunWorker::~RunWorker() { Wait(); }

void RunWorker::Start(std::function<void()> work, std::function<void()> done) {
  // A previous run is joined first, so only one thread is ever held in worker_.
  Wait();
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
    work();
    // Here, unless Wait() took the thread back meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, done] {
          if (!worker_.joinable()) return;
          worker_.join();
          done();
          Q_EMIT Finished();
        },
        Qt::QueuedConnection);
  });
}

void RunWorker::Wait() {
  if (worker_.joinable()) worker_.join();
}
