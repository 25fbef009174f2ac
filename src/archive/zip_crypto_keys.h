#pragma once
// The three keys of classic ZIP encryption, which the writer and the reader run alike: first over
// the password, then over every plain byte; the byte the next one is mixed with comes from them.
#include <zlib.h>

#include <QByteArray>
#include <cstdint>

struct ZipCryptoKeys {
  uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};

  // The keys after one plain byte; table is zlib's CRC table.
  void Update(uint8_t plain, const z_crc_t* table) {
    k[0] = Crc(k[0], plain, table);
    k[1] = (k[1] + (k[0] & 0xff)) * 134775813u + 1;
    k[2] = Crc(k[2], static_cast<uint8_t>(k[1] >> 24), table);
  }
  // What the next byte is mixed with, both ways.
  uint8_t Mask() const {
    const uint32_t t = (k[2] | 2) & 0xffff;  // unsigned: the product passes what an int holds
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  // The keys a password starts an entry with.
  static ZipCryptoKeys Of(const QByteArray& password) {
    ZipCryptoKeys keys;
    const z_crc_t* table = get_crc_table();
    for (const char c : password) keys.Update(static_cast<uint8_t>(c), table);
    return keys;
  }

 private:
  static uint32_t Crc(uint32_t crc, uint8_t b, const z_crc_t* table) { return table[(crc ^ b) & 0xff] ^ (crc >> 8); }
};
