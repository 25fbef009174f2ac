#pragma once
// One libcurl transfer: its handles, the time-outs and TLS options every transfer of ours sets,
// and the one loop that drives it while Stop is heard. The caller sets what its protocol needs
// on Handle() between Reset() and Perform().
#include <curl/curl.h>

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

namespace delivery {

// The limits of one transfer; 0 leaves a limit unset.
struct TransferTimeouts {
  long connect_ms = 0;
  long total_ms = 0;
  long response_ms = 0;  // the wait for one server reply, in whole seconds, at least one
  long stall_ms = 0;     // how long no byte may move before the transfer is given up
};

struct TlsOptions {
  bool required = false;  // the whole session is encrypted or nothing is sent
  QString ca_file;        // certificates to trust instead of the system's; empty: the system's
};

class CurlTransfer {
 public:
  // How a transfer ended.
  struct Outcome {
    bool started = false;  // the handle was taken into the loop
    bool done = false;     // libcurl finished it, well or not (see code)
    bool stopped = false;  // the caller's stop check ended it
    CURLcode code = CURLE_OK;
  };

  CurlTransfer();
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  bool Valid() const { return easy_ && multi_; }
  CURL* Handle() const { return easy_; }

  // Clears the options of the last transfer (an open connection stays for the next one) and
  // sets what every transfer has: no signals, the error text, the progress call.
  void Reset();
  void SetTimeouts(const TransferTimeouts& limits);
  void SetTls(const TlsOptions& tls);

  // The most bytes a second each way, set by every Reset(); 0: no cap.
  void SetSpeedCap(curl_off_t bytesPerSecond) { speed_cap_ = bytesPerSecond; }
  curl_off_t SpeedCap() const { return speed_cap_; }

  // Bytes received and sent so far, on each turn of the transfer; false ends it. May be empty.
  void WatchProgress(std::function<bool(curl_off_t down, curl_off_t up)> progress) { progress_ = std::move(progress); }

  // Drives the transfer on this thread. Between waits of waitMs on the network, stop is asked
  // (true ends the transfer) and then between runs. Either may be empty.
  Outcome Perform(int waitMs, const std::function<bool()>& stop, const std::function<void()>& between);
  // Drives the transfer on a thread of its own while this one asks poll every waitMs: libcurl
  // waits inside one call for some replies, where no loop runs. True from poll cuts the
  // connection, which ends any wait at once.
  Outcome PerformAside(int waitMs, const std::function<bool()>& poll);

  // Waits ms without a transfer, asking stop (true ends the wait: false) and running between
  // every waitMs. Either may be empty.
  bool Wait(int ms, int waitMs, const std::function<bool()>& stop, const std::function<void()>& between);

  // libcurl's word on why the transfer ended as it did.
  QString ErrorText(CURLcode code) const;

 private:
  static int OnProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
  static int OnSocketOption(void* self, curl_socket_t fd, curlsocktype);
  static int OnCloseSocket(void* self, curl_socket_t fd);
  void Cut();

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  std::atomic<bool> cut_{false};
  // The connection a cut shuts; guarded, so a cut never reaches a descriptor given to another.
  std::mutex socket_mutex_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  curl_off_t speed_cap_ = 0;
  std::function<bool(curl_off_t down, curl_off_t up)> progress_;
};

}  // namespace delivery
