/*
 * Holds the stage's FTP client and delays freeing it while it is busy. Destroy aborts a busy
 * client and marks it; FreeIfAsked frees it once the operation has returned.
 */
#include "delivery/core/tftp_client_slot.h"

void TFtpClientSlot::Create() {
  client_ = std::make_unique<TFtpClient>();
  destroy_pending_ = false;
}

void TFtpClientSlot::Destroy() {
  if (client_ && client_->Busy()) {
    destroy_pending_ = true;
    client_->Abort();
    return;
  }
  client_.reset();
  destroy_pending_ = false;
}

void TFtpClientSlot::FreeIfAsked() {
  if (destroy_pending_) Destroy();
}

void TFtpClientSlot::Abort() {
  if (client_) client_->Abort();
}
