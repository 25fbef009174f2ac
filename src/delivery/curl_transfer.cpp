/*
 * Drives one libcurl easy handle through a multi handle. Reset clears it and reapplies the options
 * each transfer needs, and SetTimeouts and SetTls add limits and TLS. Perform then runs the
 * transfer on the caller's thread, polling with stop and between callbacks. PerformAside runs
 * Perform on a worker thread while the caller polls and may Cut the socket. cut_ and socket_ are
 * shared between the threads, and socket_ is guarded by socket_mutex_.
 */
#include "delivery/curl_transfer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/socket_stop.h"

namespace delivery {

CurlTransfer::CurlTransfer() {
  static std::once_flag once;
  // call_once runs the global init a single time per process, even from several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
}

CurlTransfer::~CurlTransfer() {
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
}

void CurlTransfer::Reset() {
  // A cleared buffer lets ErrorText fall back to curl_easy_strerror unless this transfer writes a
  // message.
  error_[0] = 0;
  cut_ = false;
  if (!easy_) return;
  // curl_easy_reset drops every option, callbacks included, so each one needed is set again.
  // NOSIGNAL keeps libcurl from using signals, which threads require.
  curl_easy_reset(easy_);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
  // 0 turns the transfer-info callback on; it carries the cut and the caller's progress check.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // A cap of 0 or less leaves both directions unlimited.
  if (speed_cap_ > 0) {
    curl_easy_setopt(easy_, CURLOPT_MAX_SEND_SPEED_LARGE, speed_cap_);
    curl_easy_setopt(easy_, CURLOPT_MAX_RECV_SPEED_LARGE, speed_cap_);
  }
}

void CurlTransfer::SetTimeouts(const TransferTimeouts& limits) {
  // Only positive limits are set; 0 leaves libcurl's default.
  if (limits.connect_ms > 0) curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  if (limits.total_ms > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, limits.total_ms);
  if (limits.response_ms > 0)
    curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, limits.response_ms / 1000));
  if (limits.stall_ms > 0) {
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A transfer below 1 byte/s for that many seconds is ended.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, std::max(1L, limits.stall_ms / 1000));
  }
}

void CurlTransfer::SetTls(const TlsOptions& tls) {
  // FTP asks for TLS with AUTH TLS; the other protocols take no notice of it.
  curl_easy_setopt(easy_, CURLOPT_USE_SSL, long(tls.required ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(easy_, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
  // Peer and host verification stay on whether or not TLS is required.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!tls.ca_file.isEmpty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, tls.ca_file.toLocal8Bit().constData());
}

// libcurl passes the download and upload totals and counts; only the counts reach progress_. A
// non-zero return aborts the transfer, and an exception is turned into one, so it never crosses
// libcurl.
int CurlTransfer::OnProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<CurlTransfer*>(self);
  if (t->cut_) return 1;
  try {
    if (t->progress_ && !t->progress_(down, up)) return 1;
  } catch (...) {
    return 1;
  }
  return 0;
}

// Records the socket libcurl has just opened so that Cut can shut it down from another thread.
int CurlTransfer::OnSocketOption(void* self, curl_socket_t fd, curlsocktype) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::lock_guard<std::mutex> lock(t->socket_mutex_);
  t->socket_ = fd;
  return CURL_SOCKOPT_OK;
}

int CurlTransfer::OnCloseSocket(void* self, curl_socket_t fd) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::lock_guard<std::mutex> lock(t->socket_mutex_);
  // Only the recorded socket is forgotten; any socket is closed.
  if (t->socket_ == fd) t->socket_ = CURL_SOCKET_BAD;
  return platform::CloseSocket(int(fd));
}

void CurlTransfer::Cut() {
  // The flag is set before the lock so that the progress callback aborts even if no socket is
  // recorded; shutting the socket down wakes a blocked read or write.
  cut_ = true;
  const std::lock_guard<std::mutex> lock(socket_mutex_);
  if (socket_ != CURL_SOCKET_BAD) platform::ShutdownSocket(int(socket_));
}

// Waits ms in slices of waitMs and checks stop before each slice. With ms 2500 and waitMs 1000,
// the slices are 1000, 1000 and 500. Returns false when stop asked.
bool CurlTransfer::Wait(int ms, int waitMs, const std::function<bool()>& stop, const std::function<void()>& between) {
  for (int left = ms; left > 0; left -= waitMs) {
    if (stop && stop()) return false;
    // Nothing is in the loop: libcurl only waits, and a wakeup ends the wait early.
    curl_multi_poll(multi_, nullptr, 0, std::min(left, waitMs), nullptr);
    if (between) between();
  }
  return !(stop && stop());
}

CurlTransfer::Outcome CurlTransfer::Perform(int waitMs, const std::function<bool()>& stop,
                                            const std::function<void()>& between) {
  Outcome o;
  // A handle that cannot be added returns with started false.
  if (!Valid() || curl_multi_add_handle(multi_, easy_) != CURLM_OK) return o;
  o.started = true;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      // A multi-handle error is reported as CURLE_FAILED_INIT.
      o.code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    // Every queued message is read; only this handle's DONE sets the code.
    while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
        o.code = m->data.result;
        o.done = true;
      }
    }
    if (o.done || running == 0) break;
    // A stop is checked only after perform, so a transfer that finished in the same round counts
    // as finished.
    if (cut_ || (stop && stop())) {
      o.code = CURLE_ABORTED_BY_CALLBACK;
      o.stopped = true;
      break;
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    if (between) between();
  }
  // Removing the handle lets it be reset and used again.
  curl_multi_remove_handle(multi_, easy_);
  return o;
}

CurlTransfer::Outcome CurlTransfer::PerformAside(int waitMs, const std::function<bool()>& poll) {
  if (!Valid()) return {};
  socket_ = CURL_SOCKET_BAD;
  // Reset clears these callbacks, so each PerformAside sets them again.
  curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &CurlTransfer::OnSocketOption);
  curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &CurlTransfer::OnCloseSocket);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this);
  Outcome o;
  bool finished = false;
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  std::thread worker([&] {
    // The worker has no stop or between callback; only Cut can end it early.
    const Outcome ended = Perform(waitMs, nullptr, nullptr);
    const std::lock_guard<std::mutex> lock(doneMutex);
    o = ended;
    finished = true;
    doneSignal.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    // Wakes every waitMs or on finishing; poll runs outside the lock so the worker can post its
    // result meanwhile.
    while (!doneSignal.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return finished; })) {
      lock.unlock();
      // Once cut, poll is no longer asked.
      if (!cut_ && poll && poll()) Cut();
      lock.lock();
    }
  }
  worker.join();
  // A cut may end the transfer as a failure of the connection: it was a stop all the same.
  if (cut_) o.stopped = true;
  return o;
}

QString CurlTransfer::ErrorText(CURLcode code) const {
  // libcurl's own message for this transfer is preferred to the generic text for the code.
  return QString::fromUtf8(error_[0] ? error_ : curl_easy_strerror(code));
}

}  // namespace delivery
