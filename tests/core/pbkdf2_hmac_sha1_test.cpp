// Our PBKDF2-HMAC-SHA1 against the published test vectors and against OpenSSL's own PBKDF2 on
// random passwords, salts and lengths, chosen to fall on either side of SHA-1's block and
// padding edges.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QByteArray>
#include <random>

#include "archive/pbkdf2_hmac_sha1.h"

namespace {

QByteArray Derive(const QByteArray& password, const QByteArray& salt, int rounds, int size) {
  QByteArray out(size, '\0');
  Pbkdf2HmacSha1(password).Derive(reinterpret_cast<const unsigned char*>(salt.constData()),
                                  static_cast<size_t>(salt.size()), rounds,
                                  reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(size));
  return out;
}

QByteArray Random(std::mt19937& rng, int size) {
  QByteArray b(size, '\0');
  for (char& c : b) c = static_cast<char>(rng());
  return b;
}

}  // namespace

// RFC 6070; its vector of 16,777,216 rounds is left out, it takes seconds and tests nothing more.
TEST(Pbkdf2HmacSha1, GivesThePublishedVectors) {
  struct Vector {
    QByteArray password, salt;
    int rounds;
    const char* hex;
  } const vectors[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.password.toStdString() + " " + std::to_string(v.rounds));
    const QByteArray want = QByteArray::fromHex(v.hex);
    EXPECT_EQ(Derive(v.password, v.salt, v.rounds, static_cast<int>(want.size())).toHex(), want.toHex());
  }
}

TEST(Pbkdf2HmacSha1, MatchesOpenSslOnRandomInput) {
  std::mt19937 rng(2024);
  // Passwords up to and past a block (a longer one is hashed first), salts whose first round
  // ends either side of the padding's edge (55 bytes with the 4-byte index), lengths that end
  // inside, on and past a digest, AES-256's 66, and one to four output blocks side by side.
  const int passwords[] = {0, 1, 14, 63, 64, 65, 200};
  const int salts[] = {0, 8, 16, 51, 52, 60, 64, 130};
  const int sizes[] = {1, 20, 21, 40, 50, 66, 101};
  const int rounds[] = {1, 2, 1000};
  for (const int p : passwords)
    for (const int s : salts) {
      const QByteArray password = Random(rng, p), salt = Random(rng, s);
      const int size = sizes[rng() % std::size(sizes)], n = rounds[rng() % std::size(rounds)];
      SCOPED_TRACE("password " + std::to_string(p) + ", salt " + std::to_string(s) + ", size " + std::to_string(size) +
                   ", rounds " + std::to_string(n));
      QByteArray want(size, '\0');
      ASSERT_EQ(
          PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                            reinterpret_cast<const unsigned char*>(salt.constData()), static_cast<int>(salt.size()), n,
                            EVP_sha1(), size, reinterpret_cast<unsigned char*>(want.data())),
          1);
      EXPECT_EQ(Derive(password, salt, n, size).toHex(), want.toHex());
    }
}
