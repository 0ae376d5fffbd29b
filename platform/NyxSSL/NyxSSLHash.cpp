#include "platform/NyxSSL/NyxSSLHash.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <openssl/evp.h>

namespace {

// The digest's implementation, fetched from the default provider once: an implicit fetch on every
// digest costs far more than hashing a short text.
EVP_MD const* digestOf(int type)
{
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return type == NyxSSLHash::MD5 ? md5 : type == NyxSSLHash::SHA1 ? sha1 : nullptr;
}

} // namespace

NyxSharedPtr<NyxBuffer<unsigned char>> NyxSSLHash::hash(unsigned char const* bytes, unsigned int length, int type,
                                                        NyxError& error) {
    EVP_MD const* digest = digestOf(type);
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!digest || (!bytes && length) || EVP_Digest(bytes ? bytes : value, length, value, &size, digest, nullptr) != 1) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return nullptr;
    }
    NyxSharedPtr<NyxBuffer<unsigned char>> result(new NyxBuffer<unsigned char>());
    result->append(value, size);
    return result;
}
