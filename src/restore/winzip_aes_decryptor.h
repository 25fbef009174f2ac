#pragma once
// WinZip's AES (method 99) for the reader: the salt and verifier before the data tell a wrong
// password, the authentication code after it tells damage.
#include <QByteArray>

#include "archive/winzip_aes_cipher.h"
#include "restore/zip_reader.h"

class WinZipAesDecryptor : public ZipDecryptor {
 public:
  WinZipAesDecryptor(int strength, QByteArray password) : strength_(strength), password_(std::move(password)) {}
  size_t HeaderSize() const override { return WinZipAesCipher::SaltSize(strength_) + WinZipAesCipher::kVerifierSize; }
  size_t TrailerSize() const override { return WinZipAesCipher::kMacSize; }
  bool Start(const char* header) override;
  void Decrypt(char* data, size_t size) override { cipher_.Decrypt(data, size); }
  bool Finish(const char* trailer) override;

 private:
  const int strength_;
  const QByteArray password_;
  WinZipAesCipher cipher_;
};
