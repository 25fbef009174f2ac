#pragma once
// The thread a run works on. The window and the headless host stay on their own thread and
// answer while a task is packed, sent and copied; what the run shows reaches them through their
// ports, which pass each call on to their thread.
#include <QObject>
#include <functional>
#include <thread>

class RunWorker : public QObject {
  Q_OBJECT
 public:
  explicit RunWorker(QObject* parent = nullptr);
  ~RunWorker() override;
  RunWorker(const RunWorker&) = delete;
  RunWorker& operator=(const RunWorker&) = delete;

  // Runs work on a thread of its own, then done on this object's thread; Finished follows done.
  // One run at a time.
  void Start(std::function<void()> work, std::function<void()> done);
  bool Busy() const { return worker_.joinable(); }
  // Waits for the thread; its done is then never called. Only where nothing the run may ask for
  // needs this thread any more.
  void Wait();

 Q_SIGNALS:
  void Finished();

 private:
  std::thread worker_;
};
