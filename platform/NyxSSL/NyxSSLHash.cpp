#include "platform/NyxSSL/NyxSSLHash.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <openssl/evp.h>

NyxSharedPtr<NyxBuffer<unsigned char>> NyxSSLHash::hash(unsigned char const* bytes, unsigned int length, int type,
                                                        NyxError& error) {
    EVP_MD const* digest = type == MD5 ? EVP_md5() : type == SHA1 ? EVP_sha1() : nullptr;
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
