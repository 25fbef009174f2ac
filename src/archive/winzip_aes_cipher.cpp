#include "archive/winzip_aes_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRounds = 1000;
constexpr size_t kBlock = 16;
constexpr size_t kShaSize = 20;

}  // namespace

struct WinZipAesCipher::Contexts {
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
  ~Contexts() {
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(aes);
  }
};

size_t WinZipAesCipher::SaltSize(int strength) { return strength >= 1 && strength <= 3 ? 4 + 4 * strength : 0; }

WinZipAesCipher::WinZipAesCipher() : c_(std::make_unique<Contexts>()) {}
WinZipAesCipher::~WinZipAesCipher() = default;

bool WinZipAesCipher::Init(const QByteArray& password, int strength, const unsigned char* salt) {
  ok_ = false;
  const size_t saltSize = SaltSize(strength);
  if (saltSize == 0 || !c_->aes || !c_->mac) return false;
  const size_t keySize = 8 + 8 * static_cast<size_t>(strength);
  // The AES key, the HMAC key and the verifier, in that order.
  unsigned char keys[2 * 32 + kVerifierSize];
  const size_t derived = 2 * keySize + kVerifierSize;
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
                        kRounds, EVP_sha1(), static_cast<int>(derived), keys) != 1)
    return false;
  const EVP_CIPHER* aes = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  const bool ready = EVP_EncryptInit_ex(c_->aes, aes, nullptr, keys, nullptr) == 1 &&
                     EVP_CIPHER_CTX_set_padding(c_->aes, 0) == 1 &&
                     EVP_MAC_init(c_->mac, keys + keySize, keySize, params) == 1;
  header_.assign(reinterpret_cast<const char*>(salt), saltSize);
  header_.append(reinterpret_cast<const char*>(keys + 2 * keySize), kVerifierSize);
  OPENSSL_cleanse(keys, sizeof keys);
  counter_ = 0;
  stream_at_ = stream_end_ = 0;
  return ok_ = ready;
}

bool WinZipAesCipher::InitNew(const QByteArray& password) {
  unsigned char salt[16];
  return RAND_bytes(salt, sizeof salt) == 1 && Init(password, kStrength256, salt);
}

bool WinZipAesCipher::VerifierMatches(const char* verifier) const {
  return ok_ && std::memcmp(header_.data() + header_.size() - kVerifierSize, verifier, kVerifierSize) == 0;
}

void WinZipAesCipher::Crypt(char* data, size_t size) {
  while (size > 0) {
    if (stream_at_ == stream_end_) {
      // Counter blocks for what is left (up to the buffer), encrypted together: AES in ECB over
      // them is the key stream.
      const size_t blocks = std::min(stream_.size() / kBlock, (size + kBlock - 1) / kBlock);
      std::memset(stream_.data(), 0, blocks * kBlock);
      for (size_t b = 0; b < blocks; ++b) {
        uint64_t n = ++counter_;
        for (size_t i = 0; i < 8; ++i, n >>= 8) stream_[b * kBlock + i] = static_cast<unsigned char>(n & 0xff);
      }
      int out = 0;
      if (EVP_EncryptUpdate(c_->aes, stream_.data(), &out, stream_.data(), static_cast<int>(blocks * kBlock)) != 1 ||
          out != static_cast<int>(blocks * kBlock))
        ok_ = false;
      stream_at_ = 0;
      stream_end_ = blocks * kBlock;
    }
    const size_t n = std::min(size, stream_end_ - stream_at_);
    const unsigned char* key = stream_.data() + stream_at_;
    size_t i = 0;
    // Eight bytes at a time: a byte loop here costs as much as AES and HMAC together.
    for (; i + 8 <= n; i += 8) {
      uint64_t a = 0, b = 0;
      std::memcpy(&a, data + i, 8);
      std::memcpy(&b, key + i, 8);
      a ^= b;
      std::memcpy(data + i, &a, 8);
    }
    for (; i < n; ++i) data[i] = static_cast<char>(data[i] ^ key[i]);
    stream_at_ += n;
    data += n;
    size -= n;
  }
}

void WinZipAesCipher::Authenticate(const char* data, size_t size) {
  if (size > 0 && EVP_MAC_update(c_->mac, reinterpret_cast<const unsigned char*>(data), size) != 1) ok_ = false;
}

void WinZipAesCipher::Encrypt(char* data, size_t size) {
  Crypt(data, size);
  Authenticate(data, size);
}

void WinZipAesCipher::Decrypt(char* data, size_t size) {
  Authenticate(data, size);
  Crypt(data, size);
}

bool WinZipAesCipher::Mac(std::array<char, kMacSize>* mac) {
  unsigned char full[EVP_MAX_MD_SIZE];
  size_t n = 0;
  if (!ok_ || EVP_MAC_final(c_->mac, full, &n, sizeof full) != 1 || n < kShaSize) return false;
  std::memcpy(mac->data(), full, kMacSize);
  return true;
}
