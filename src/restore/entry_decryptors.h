#pragma once
// Picks the decryptor for an encrypted entry by its method, outside the reader so that the
// decryptors build on the reader's entry, not on the reader.
#include <QByteArray>
#include <QString>
#include <memory>

#include "restore/zip_decryptor.h"
#include "restore/zip_entry_info.h"

class WinZipAesDecryptor;

class EntryDecryptors {
 public:
  EntryDecryptors();
  ~EntryDecryptors();
  EntryDecryptors(const EntryDecryptors&) = delete;
  EntryDecryptors& operator=(const EntryDecryptors&) = delete;

  // The decryptor for an entry, or null when its method is not known (then *why says so). It
  // stays valid until the next call.
  ZipDecryptor* For(const ZipEntryInfo& e, const QByteArray& password, QString* why);

 private:
  std::unique_ptr<ZipDecryptor> classic_;    // the entry's own: classic encryption is cheap to start
  std::unique_ptr<WinZipAesDecryptor> aes_;  // kept for the next entry of the same password
};
