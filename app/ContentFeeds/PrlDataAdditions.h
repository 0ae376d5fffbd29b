#pragma once
// Digests of a byte buffer, its first word as a number, and the content-cache cipher: AES-128-CBC
// under the MD5 of the passphrase, a zero vector and PKCS #7 padding, cipher blocks only.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace PrlData {

QByteArray md5Hash(QByteArray const& data);   // 16 bytes
QByteArray sha1Hash(QByteArray const& data);  // 20 bytes
QString stringWithMD5Hash(QByteArray const& data);
QString stringWithSHA1Hash(QByteArray const& data);
// The first four bytes in the machine's order; 0 for a shorter buffer.
std::uint32_t unsignedIntValue(QByteArray const& data);

// Null when the passphrase is empty or the cipher fails (for decryption also a wrong last block).
QByteArray aesEncrypt(QByteArray const& data, QString const& passphrase);
QByteArray aesDecrypt(QByteArray const& data, QString const& passphrase);

} // namespace PrlData
