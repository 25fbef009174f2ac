#pragma once
// The FTP client a stage owns. The stage may be told to let it go from inside one of the
// client's own operations (a callback, Stop); the client is then freed once that operation has
// unwound, never from within it.
#include <memory>

#include "delivery/ftp_client.h"

class FtpClientSlot {
 public:
  void Create();
  // Frees the client now, or aborts its running operation and frees it afterwards.
  void Destroy();
  // After an operation: frees a client that was asked to go during it.
  void FreeIfAsked();
  void Abort();

  FtpClient* operator->() const { return client_.get(); }
  FtpClient& operator*() const { return *client_; }
  explicit operator bool() const { return client_ != nullptr; }

 private:
  std::unique_ptr<FtpClient> client_;
  bool destroy_pending_ = false;
};
