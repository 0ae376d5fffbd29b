/*
 * Wraps OpenSSL's one-shot digest and its cipher calls for byte buffers. The hash functions share
 * digest() and the AES functions share applyCipher(), differing just in the algorithm or direction
 * they pass in. applyCipher() takes its key from md5Hash(), so the two depend on each other's idea
 * of length: the key must have the 16 bytes that AES-128 reads.
 */
#include "app/ContentFeeds/PrlDataAdditions.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace PrlData {

namespace {

QByteArray digest(QByteArray const& data, EVP_MD const* type)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data.constData(), size_t(data.size()), out, &size, type, nullptr))
        return {};
    return QByteArray(reinterpret_cast<char const*>(out), int(size));
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray applyCipher(QByteArray const& data, QString const& passphrase, bool encrypt)
{
    if (passphrase.isEmpty())
        return {};
    QByteArray const key = md5Hash(passphrase.toUtf8());  // what EVP_BytesToKey gives for MD5, no salt, one round
    unsigned char const vector[16] = {};
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context || !EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                                       reinterpret_cast<unsigned char const*>(key.constData()), vector, encrypt))
        return {};
    // PKCS #7 padding adds up to one block, so 16 bytes of plaintext give 32 of output; the 32
    // spare bytes cover that.
    QByteArray out(data.size() + 32, '\0');
    int written = 0;
    int last = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    if (!EVP_CipherUpdate(context.get(), bytes, &written, reinterpret_cast<unsigned char const*>(data.constData()),
                          int(data.size())) ||
        !EVP_CipherFinal_ex(context.get(), bytes + written, &last))
        return {};
    out.resize(written + last);
    // Null means failure to the callers, so a result of zero bytes, as when an encrypted empty
    // buffer is decrypted, is made empty but not null.
    if (out.isNull())
        out = QByteArray("", 0);
    return out;
}

} // namespace

QByteArray md5Hash(QByteArray const& data)
{
    QByteArray const out = digest(data, EVP_md5());
    // The length holds even when the digest fails, because applyCipher() gives the bytes to a
    // cipher that reads 16 of them.
    return out.size() == 16 ? out : QByteArray(16, '\0');
}

QByteArray sha1Hash(QByteArray const& data)
{
    return digest(data, EVP_sha1());
}

QString stringWithMD5Hash(QByteArray const& data)
{
    return QString::fromLatin1(md5Hash(data).toHex());
}

QString stringWithSHA1Hash(QByteArray const& data)
{
    return QString::fromLatin1(sha1Hash(data).toHex());
}

std::uint32_t unsignedIntValue(QByteArray const& data)
{
    std::uint32_t value = 0;
    // Copied, not read through a cast pointer, since the buffer need not be aligned for a 32-bit
    // read.
    if (data.size() >= 4)
        std::memcpy(&value, data.constData(), sizeof value);
    return value;
}

QByteArray aesEncrypt(QByteArray const& data, QString const& passphrase)
{
    return applyCipher(data, passphrase, true);
}

QByteArray aesDecrypt(QByteArray const& data, QString const& passphrase)
{
    return applyCipher(data, passphrase, false);
}

} // namespace PrlData
