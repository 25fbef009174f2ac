// One cipher keeps its contexts from entry to entry: what it makes for each entry, whatever came
// before (other strengths, other salts, a half-used key stream), is what a new cipher makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/winzip_aes_cipher.h"
#include "common/test_util.h"

using namespace hktest;

namespace {

struct Sealed {
  std::string header, data, mac;
};

Sealed Seal(WinZipAesCipher& cipher, int strength, const unsigned char* salt, const QByteArray& plain) {
  Sealed s;
  if (!cipher.Init(strength, salt)) return s;
  s.header = cipher.Header();
  s.data = plain.toStdString();
  // In two uneven pieces, so that a key stream left over from one piece carries to the next.
  const size_t half = s.data.size() / 3;
  cipher.Encrypt(s.data.data(), half);
  cipher.Encrypt(s.data.data() + half, s.data.size() - half);
  std::array<char, WinZipAesCipher::kMacSize> mac{};
  if (cipher.Mac(&mac)) s.mac.assign(mac.data(), mac.size());
  return s;
}

}  // namespace

TEST(WinZipAesCipher, AReusedCipherSealsEachEntryAsANewOneDoes) {
  const auto password = std::make_shared<const Pbkdf2HmacSha1>("correct horse");
  struct Entry {
    int strength;
    unsigned char salt_seed;
    qsizetype size;
  } const entries[] = {{3, 1, 100000}, {3, 2, 0}, {1, 3, 17}, {2, 4, 5000}, {3, 5, 4097}, {1, 6, 1}};
  WinZipAesCipher reused(password);
  for (const Entry& e : entries) {
    SCOPED_TRACE("strength " + std::to_string(e.strength) + ", " + std::to_string(e.size) + " bytes");
    unsigned char salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<unsigned char>(e.salt_seed * 37 + i);
    const QByteArray plain = Noise(e.size, e.salt_seed);
    WinZipAesCipher fresh(password);
    const Sealed want = Seal(fresh, e.strength, salt, plain), got = Seal(reused, e.strength, salt, plain);
    ASSERT_EQ(want.mac.size(), WinZipAesCipher::kMacSize);
    EXPECT_EQ(got.header, want.header);
    EXPECT_EQ(got.data, want.data);
    EXPECT_EQ(got.mac, want.mac);
    // And it opens again, with the verifier after the salt.
    ASSERT_TRUE(reused.Init(e.strength, salt));
    EXPECT_TRUE(reused.VerifierMatches(got.header.data() + WinZipAesCipher::SaltSize(e.strength)));
    std::string back = got.data;
    reused.Decrypt(back.data(), back.size());
    EXPECT_EQ(back, plain.toStdString());
  }
}
