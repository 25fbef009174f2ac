#pragma once
// PBKDF2 with HMAC-SHA1 for a password that keys many derivations, as WinZip's AES has one per
// entry. The HMAC key is the password, so its inner and outer pad states are hashed once here;
// after the first, every round is two SHA-1 compressions from those states. The library's PBKDF2
// goes through the provider layer twice per round, which costs twice the compressions themselves.
// Derive() only reads, so one object serves every thread.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

class Pbkdf2HmacSha1 {
 public:
  explicit Pbkdf2HmacSha1(const QByteArray& password);
  ~Pbkdf2HmacSha1();
  Pbkdf2HmacSha1(const Pbkdf2HmacSha1&) = delete;
  Pbkdf2HmacSha1& operator=(const Pbkdf2HmacSha1&) = delete;

  // outSize bytes of key from salt after rounds (at least 1).
  void Derive(const unsigned char* salt, size_t saltSize, int rounds, unsigned char* out, size_t outSize) const;

 private:
  // SHA-1 chaining values after the key xor ipad, and after the key xor opad.
  uint32_t inner_[5] = {}, outer_[5] = {};
};
