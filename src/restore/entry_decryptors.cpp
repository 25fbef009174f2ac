/*
 * Chooses and keeps the decryptor for an encrypted zip entry. A classic entry gets a fresh
 * decryptor on each call, while one AES decryptor is reused as long as the password stays the
 * same.
 */
#include "restore/entry_decryptors.h"

#include "archive/winzip_aes_cipher.h"
#include "restore/winzip_aes_decryptor.h"
#include "restore/zip_crypto_decryptor.h"

namespace {

constexpr uint16_t kMethodAes = 99;

}  // namespace

EntryDecryptors::EntryDecryptors() = default;
EntryDecryptors::~EntryDecryptors() = default;

ZipDecryptor* EntryDecryptors::For(const ZipEntryInfo& e, const QByteArray& password, QString* why) {
  if ((e.flags & 0x40) != 0) {
    *why = QStringLiteral("its strong encryption is not supported");
    return nullptr;
  }
  if (e.method != kMethodAes) {
    classic_ = std::make_unique<ZipCryptoDecryptor>(e, password);
    return classic_.get();
  }
  // A salt size of 0 means the entry's strength byte names no strength the cipher knows.
  if ((e.aes_version != 1 && e.aes_version != 2) || WinZipAesCipher::SaltSize(e.aes_strength) == 0) {
    *why = QStringLiteral("its AES encryption is of an unknown kind");
    return nullptr;
  }
  // Only the strength is set anew for each entry.
  if (!aes_ || aes_->Password() != password) aes_ = std::make_unique<WinZipAesDecryptor>(password);
  aes_->SetStrength(e.aes_strength);
  return aes_.get();
}
