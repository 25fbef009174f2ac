/*
 * Checks a WinZip AES entry's verifier before decrypting and its MAC afterwards; the MAC
 * comparison takes the same time whatever the bytes.
 */
#include "restore/winzip_aes_decryptor.h"

#include <openssl/crypto.h>

WinZipAesDecryptor::WinZipAesDecryptor(QByteArray password)
    : password_(std::move(password)), cipher_(std::make_shared<const Pbkdf2HmacSha1>(password_)) {}

bool WinZipAesDecryptor::Start(const char* header) {
  return cipher_.Init(strength_, reinterpret_cast<const unsigned char*>(header)) &&
         cipher_.VerifierMatches(header + WinZipAesCipher::SaltSize(strength_));
}

bool WinZipAesDecryptor::Finish(const char* trailer) {
  std::array<char, WinZipAesCipher::kMacSize> mac{};
  return cipher_.Mac(&mac) && CRYPTO_memcmp(mac.data(), trailer, mac.size()) == 0;
}
