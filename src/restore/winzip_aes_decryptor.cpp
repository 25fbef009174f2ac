#include "restore/winzip_aes_decryptor.h"

#include <openssl/crypto.h>

bool WinZipAesDecryptor::Start(const char* header) {
  return cipher_.Init(password_, strength_, reinterpret_cast<const unsigned char*>(header)) &&
         cipher_.VerifierMatches(header + WinZipAesCipher::SaltSize(strength_));
}

bool WinZipAesDecryptor::Finish(const char* trailer) {
  std::array<char, WinZipAesCipher::kMacSize> mac{};
  return cipher_.Mac(&mac) && CRYPTO_memcmp(mac.data(), trailer, mac.size()) == 0;
}
