/*
 * Keeps the stage's FTP client and frees it only when no operation is running: Destroy aborts a
 * busy client and marks it, and FreeIfAsked frees it afterwards.
 */
#include "delivery/ftp_client_slot.h"

void FtpClientSlot::Create() {
  client_ = std::make_unique<FtpClient>();
  destroy_pending_ = false;
}

void FtpClientSlot::Destroy() {
  if (client_ && client_->Busy()) {
    destroy_pending_ = true;
    client_->Abort();
    return;
  }
  client_.reset();
  destroy_pending_ = false;
}

void FtpClientSlot::FreeIfAsked() {
  if (destroy_pending_) Destroy();
}

void FtpClientSlot::Abort() {
  if (client_) client_->Abort();
}
