#pragma once
// Classic ZIP encryption for the reader: the last byte of the 12 before the data tells a wrong
// password most of the time; nothing tells damage but the CRC.
#include <QByteArray>
#include <cstdint>

#include "archive/zip_crypto_keys.h"
#include "restore/zip_decryptor.h"
#include "restore/zip_entry_info.h"

class ZipCryptoDecryptor : public ZipDecryptor {
 public:
  ZipCryptoDecryptor(const ZipEntryInfo& e, const QByteArray& password);

  size_t HeaderSize() const override { return 12; }
  size_t TrailerSize() const override { return 0; }
  bool Start(const char* header) override;
  void Decrypt(char* data, size_t size) override;
  bool Finish(const char*) override { return true; }

 private:
  ZipCryptoKeys keys_;
  const uint8_t check_;
  const z_crc_t* table_;
};
