#include "restore/zip_crypto_decryptor.h"

#include <cstring>

ZipCryptoDecryptor::ZipCryptoDecryptor(const ZipEntryInfo& e, const QByteArray& password)
    : keys_(ZipCryptoKeys::Of(password)),
      // With a data descriptor the CRC is not known before the data: the time stands in for it.
      check_(e.flags & 8 ? static_cast<uint8_t>(e.dos_time >> 8) : static_cast<uint8_t>(e.crc >> 24)),
      table_(get_crc_table()) {}

bool ZipCryptoDecryptor::Start(const char* header) {
  char h[12];
  memcpy(h, header, sizeof h);
  Decrypt(h, sizeof h);
  return static_cast<uint8_t>(h[11]) == check_;
}

void ZipCryptoDecryptor::Decrypt(char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = static_cast<uint8_t>(data[i]) ^ keys_.Mask();
    data[i] = static_cast<char>(plain);
    keys_.Update(plain, table_);
  }
}
