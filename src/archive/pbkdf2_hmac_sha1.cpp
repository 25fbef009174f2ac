#include "archive/pbkdf2_hmac_sha1.h"

#include "archive/sha1_lanes.h"

// SHA1_Transform is the one call that runs a single compression from a chaining value we keep;
// OpenSSL 3 marks the low-level SHA-1 interface deprecated but still ships it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBlock = 64, kDigest = 20;

void SetState(SHA_CTX* c, const uint32_t* h) {
  c->h0 = h[0];
  c->h1 = h[1];
  c->h2 = h[2];
  c->h3 = h[3];
  c->h4 = h[4];
}

void GetState(const SHA_CTX& c, uint32_t* h) {
  h[0] = c.h0;
  h[1] = c.h1;
  h[2] = c.h2;
  h[3] = c.h3;
  h[4] = c.h4;
}

// One byte swap and one store: written byte by byte, the compiler does not always see it.
void PutBigEndian(uint32_t v, unsigned char* out) { qToBigEndian<quint32>(v, out); }

// The digest a compression ended in, as the bytes that the next one hashes.
void PutDigest(const SHA_CTX& c, unsigned char* out) {
  PutBigEndian(c.h0, out);
  PutBigEndian(c.h1, out + 4);
  PutBigEndian(c.h2, out + 8);
  PutBigEndian(c.h3, out + 12);
  PutBigEndian(c.h4, out + 16);
}

// The pad state of key xor pad: one compression from SHA-1's starting value.
void PadState(const unsigned char* key, unsigned char pad, uint32_t* h) {
  unsigned char block[kBlock];
  for (size_t i = 0; i < kBlock; ++i) block[i] = key[i] ^ pad;
  SHA_CTX c;
  SHA1_Init(&c);
  SHA1_Transform(&c, block);
  GetState(c, h);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&c, sizeof c);
}

}  // namespace

Pbkdf2HmacSha1::Pbkdf2HmacSha1(const QByteArray& password) {
  // HMAC takes a key longer than a block by its digest.
  unsigned char key[kBlock] = {};
  if (static_cast<size_t>(password.size()) > kBlock)
    SHA1(reinterpret_cast<const unsigned char*>(password.constData()), static_cast<size_t>(password.size()), key);
  else
    std::memcpy(key, password.constData(), static_cast<size_t>(password.size()));
  PadState(key, 0x36, inner_);
  PadState(key, 0x5c, outer_);
  OPENSSL_cleanse(key, sizeof key);
}

Pbkdf2HmacSha1::~Pbkdf2HmacSha1() {
  OPENSSL_cleanse(inner_, sizeof inner_);
  OPENSSL_cleanse(outer_, sizeof outer_);
}

void Pbkdf2HmacSha1::Derive(const unsigned char* salt, size_t saltSize, int rounds, unsigned char* out,
                            size_t outSize) const {
  // A round hashes one digest after a pad block: the digest, then SHA-1's padding for 84 bytes in
  // all, is a single block whose tail never changes.
  unsigned char block[sha1lanes::kMaxLanes][kBlock] = {};
  for (auto& b : block) {
    b[kDigest] = 0x80;
    const uint64_t bits = (kBlock + kDigest) * 8;
    for (int i = 0; i < 8; ++i) b[kBlock - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  const bool sideBySide = sha1lanes::Available();
  SHA_CTX c;
  uint32_t sum[sha1lanes::kMaxLanes][5], state[sha1lanes::kMaxLanes][5];
  const unsigned char* blocks[sha1lanes::kMaxLanes];
  for (int l = 0; l < sha1lanes::kMaxLanes; ++l) blocks[l] = block[l];
  for (uint32_t index = 1; outSize > 0;) {
    // The output blocks are independent chains: up to four run side by side.
    const int lanes =
        static_cast<int>(std::min<size_t>(sideBySide ? sha1lanes::kMaxLanes : 1, (outSize + kDigest - 1) / kDigest));
    for (int l = 0; l < lanes; ++l) {
      // The first round: HMAC of the salt and the block's index, of any length.
      unsigned char count[4];
      PutBigEndian(index + static_cast<uint32_t>(l), count);
      SHA1_Init(&c);
      SetState(&c, inner_);
      c.Nl = kBlock * 8;  // the pad block is hashed already
      SHA1_Update(&c, salt, saltSize);
      SHA1_Update(&c, count, sizeof count);
      SHA1_Final(block[l], &c);
      SetState(&c, outer_);
      SHA1_Transform(&c, block[l]);
      GetState(c, sum[l]);
      GetState(c, state[l]);
    }
    for (int r = 1; r < rounds; ++r) {
      if (sideBySide) {
        for (int l = 0; l < lanes; ++l) {
          for (int w = 0; w < 5; ++w) PutBigEndian(state[l][w], block[l] + 4 * w);
          std::copy(inner_, inner_ + 5, state[l]);
        }
        sha1lanes::Compress(lanes, state, blocks);
        for (int l = 0; l < lanes; ++l) {
          for (int w = 0; w < 5; ++w) PutBigEndian(state[l][w], block[l] + 4 * w);
          std::copy(outer_, outer_ + 5, state[l]);
        }
        sha1lanes::Compress(lanes, state, blocks);
      } else {
        PutDigest(c, block[0]);
        SetState(&c, inner_);
        SHA1_Transform(&c, block[0]);
        PutDigest(c, block[0]);
        SetState(&c, outer_);
        SHA1_Transform(&c, block[0]);
        GetState(c, state[0]);
      }
      for (int l = 0; l < lanes; ++l)
        for (int w = 0; w < 5; ++w) sum[l][w] ^= state[l][w];
    }
    for (int l = 0; l < lanes; ++l) {
      unsigned char t[kDigest];
      for (size_t w = 0; w < 5; ++w) PutBigEndian(sum[l][w], t + 4 * w);
      const size_t n = std::min(outSize, kDigest);
      std::memcpy(out, t, n);
      out += n;
      outSize -= n;
      OPENSSL_cleanse(t, sizeof t);
    }
    index += static_cast<uint32_t>(lanes);
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(sum, sizeof sum);
  OPENSSL_cleanse(state, sizeof state);
  OPENSSL_cleanse(&c, sizeof c);
}
