#pragma once
// WinZip's AES (method 99) for the reader: the salt and verifier before the data tell a wrong
// password, the authentication code after it tells damage. One decryptor serves entry after entry
// of one password: each still gets its own derivation, from pad states and contexts made once.
#include <QByteArray>

#include "archive/winzip_aes_cipher.h"
#include "restore/zip_decryptor.h"

class WinZipAesDecryptor : public ZipDecryptor {
 public:
  explicit WinZipAesDecryptor(QByteArray password);
  const QByteArray& Password() const { return password_; }
  // The key strength of the entry that comes next.
  void SetStrength(int strength) { strength_ = strength; }

  size_t HeaderSize() const override { return WinZipAesCipher::SaltSize(strength_) + WinZipAesCipher::kVerifierSize; }
  size_t TrailerSize() const override { return WinZipAesCipher::kMacSize; }
  bool Start(const char* header) override;
  void Decrypt(char* data, size_t size) override { cipher_.Decrypt(data, size); }
  bool Finish(const char* trailer) override;

 private:
  int strength_ = WinZipAesCipher::kStrength256;
  const QByteArray password_;
  WinZipAesCipher cipher_;
};
