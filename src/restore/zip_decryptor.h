#pragma once
// Takes an encrypted entry's data back to what was compressed: classic ZIP encryption
// (ZipCryptoDecryptor), or WinZip's AES (WinZipAesDecryptor). EntryDecryptors picks one.
#include <cstddef>

class ZipDecryptor {
 public:
  virtual ~ZipDecryptor() = default;
  // Bytes of the entry before the data (salt, check) and after it (authentication).
  virtual size_t HeaderSize() const = 0;
  virtual size_t TrailerSize() const = 0;
  // False when the password is wrong (where the format can tell).
  virtual bool Start(const char* header) = 0;
  virtual void Decrypt(char* data, size_t size) = 0;
  // False when the data did not authenticate.
  virtual bool Finish(const char* trailer) = 0;
};
