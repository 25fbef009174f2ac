#pragma once
// WinZip's AES encryption of one ZIP entry: keys from the password and the entry's own salt by
// PBKDF2-HMAC-SHA1 (1000 rounds), AES in counter mode with the little-endian counter the format
// uses, starting at 1, and HMAC-SHA1 over the encrypted bytes. OpenSSL does the cryptography;
// this class only frames it. The counter starts again for every entry, so an entry's key must
// never serve another: each entry gets a fresh salt and its own derivation. The contexts are
// kept from entry to entry: one cipher serves a thread's entries one after the other.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/pbkdf2_hmac_sha1.h"

class WinZipAesCipher {
 public:
  static constexpr int kStrength256 = 3;
  static constexpr size_t kVerifierSize = 2, kMacSize = 10;
  // Salt bytes for a key strength (1: AES-128, 2: AES-192, 3: AES-256); 0 for any other.
  static size_t SaltSize(int strength);

  // The password, with its derivation's pad states made once for every entry it keys.
  explicit WinZipAesCipher(std::shared_ptr<const Pbkdf2HmacSha1> password);
  ~WinZipAesCipher();
  WinZipAesCipher(const WinZipAesCipher&) = delete;
  WinZipAesCipher& operator=(const WinZipAesCipher&) = delete;

  // Derives the keys of an entry from its salt; false when the strength is unknown or OpenSSL fails.
  bool Init(int strength, const unsigned char* salt);
  // A new AES-256 entry with a random salt.
  bool InitNew();
  // What precedes the entry's data: the salt and the password verifier.
  const std::string& Header() const { return header_; }
  bool VerifierMatches(const char* verifier) const;

  // In place; the authentication code covers the encrypted bytes.
  void Encrypt(char* data, size_t size);
  void Decrypt(char* data, size_t size);
  // The code that follows the entry's data; false when OpenSSL failed on the way.
  bool Mac(std::array<char, kMacSize>* mac);

 private:
  void Crypt(char* data, size_t size);
  void Authenticate(const char* data, size_t size);

  const std::shared_ptr<const Pbkdf2HmacSha1> password_;
  struct Contexts;
  std::unique_ptr<Contexts> c_;
  std::string header_;
  uint64_t counter_ = 0;
  std::array<unsigned char, 16 * 256> stream_{};  // key stream not used yet: [stream_at_, stream_end_)
  size_t stream_at_ = 0, stream_end_ = 0;
  bool ok_ = false;
};
