#pragma once
// Work on archive entries spread over the cores: jobs go in batches into a short queue that the
// workers empty, so memory stays bounded however many entries an archive has, and a million small
// entries do not cost a million hand-overs. Each worker keeps what it opens (its own archive
// reader) for the jobs it takes.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

template <typename Job>
class EntryWorkers {
 public:
  // work(worker, job) runs on worker threads 0 .. Count()-1.
  explicit EntryWorkers(std::function<void(int, Job&)> work) : work_(std::move(work)) {
    const int n = static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    for (int i = 0; i < n; ++i) threads_.emplace_back([this, i] { Run(i); });
  }
  ~EntryWorkers() { Finish(); }
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  int Count() const { return static_cast<int>(threads_.size()); }
  // Waits while the queue is full.
  void Submit(Job job) {
    batch_.push_back(std::move(job));
    if (batch_.size() >= kBatch) Flush();
  }
  // Waits until every job submitted is done.
  void Drain() {
    Flush();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  }
  void Finish() {
    Flush();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  static constexpr size_t kQueued = 8;  // batches
  static constexpr size_t kBatch = 32;
  void Flush() {
    if (batch_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kQueued; });
    queue_.push_back(std::move(batch_));
    batch_.clear();
    wake_.notify_one();
  }
  void Run(int i) {
    for (;;) {
      std::vector<Job> jobs;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        jobs = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
      }
      room_.notify_one();
      for (Job& job : jobs) work_(i, job);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
      }
      idle_.notify_all();
    }
  }
  std::function<void(int, Job&)> work_;
  std::mutex mutex_;
  std::condition_variable wake_, room_, idle_;
  std::deque<std::vector<Job>> queue_;
  std::vector<Job> batch_;  // filled by the submitting thread alone
  int busy_ = 0;
  bool done_ = false;
  std::vector<std::thread> threads_;
};
