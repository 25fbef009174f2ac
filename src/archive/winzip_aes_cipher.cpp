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

// Fetched once and kept for the entries that follow: the library's built-in AES and the digest
// named at every key are looked up again at each initialisation.
struct WinZipAesCipher::Contexts {
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  EVP_CIPHER* cipher = nullptr;
  int cipher_strength = 0;  // the strength cipher and aes are set up for
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
  bool mac_digest_set = false;
  ~Contexts() {
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(aes);
    EVP_CIPHER_free(cipher);
  }
  // AES under a new key; the context and the algorithm stay while the strength does.
  bool KeyAes(int strength, const unsigned char* key) {
    if (strength == cipher_strength) return EVP_EncryptInit_ex2(aes, nullptr, key, nullptr, nullptr) == 1;
    cipher_strength = 0;
    EVP_CIPHER_free(cipher);
    cipher = EVP_CIPHER_fetch(nullptr,
                              strength == 1   ? "AES-128-ECB"
                              : strength == 2 ? "AES-192-ECB"
                                              : "AES-256-ECB",
                              nullptr);
    if (!cipher || EVP_EncryptInit_ex2(aes, cipher, key, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(aes, 0) != 1)
      return false;
    cipher_strength = strength;
    return true;
  }
  // HMAC-SHA1 under a new key; the digest is named once, later keys keep it.
  bool KeyMac(const unsigned char* key, size_t size) {
    if (mac_digest_set) return EVP_MAC_init(mac, key, size, nullptr) == 1;
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    return mac_digest_set = EVP_MAC_init(mac, key, size, params) == 1;
  }
};

size_t WinZipAesCipher::SaltSize(int strength) { return strength >= 1 && strength <= 3 ? 4 + 4 * strength : 0; }

WinZipAesCipher::WinZipAesCipher(std::shared_ptr<const Pbkdf2HmacSha1> password)
    : password_(std::move(password)), c_(std::make_unique<Contexts>()) {}
WinZipAesCipher::~WinZipAesCipher() = default;

bool WinZipAesCipher::Init(int strength, const unsigned char* salt) {
  ok_ = false;
  const size_t saltSize = SaltSize(strength);
  if (saltSize == 0 || !password_ || !c_->aes || !c_->mac) return false;
  const size_t keySize = 8 + 8 * static_cast<size_t>(strength);
  // The AES key, the HMAC key and the verifier, in that order.
  unsigned char keys[2 * 32 + kVerifierSize];
  password_->Derive(salt, saltSize, kRounds, keys, 2 * keySize + kVerifierSize);
  const bool ready = c_->KeyAes(strength, keys) && c_->KeyMac(keys + keySize, keySize);
  header_.assign(reinterpret_cast<const char*>(salt), saltSize);
  header_.append(reinterpret_cast<const char*>(keys + 2 * keySize), kVerifierSize);
  OPENSSL_cleanse(keys, sizeof keys);
  counter_ = 0;
  stream_at_ = stream_end_ = 0;
  return ok_ = ready;
}

bool WinZipAesCipher::InitNew() {
  unsigned char salt[16];
  return RAND_bytes(salt, sizeof salt) == 1 && Init(kStrength256, salt);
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
