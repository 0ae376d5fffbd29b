#include "platform/NyxSSL/NyxSSLHash.h"

#include "nyx/Errors/NyxCommonErrors.h"

#include <openssl/evp.h>

namespace {

// The digest's implementation, fetched once for each setting of the library's FIPS default (which
// a fetch honours, so that no digest the library would refuse is made): an implicit fetch on every
// digest costs far more than hashing a short text.
EVP_MD const* digestOf(int type)
{
    struct Digests {
        explicit Digests(char const* properties)
            : md5(EVP_MD_fetch(nullptr, "MD5", properties)), sha1(EVP_MD_fetch(nullptr, "SHA1", properties))
        {
        }
        EVP_MD* const md5;
        EVP_MD* const sha1;
    };
    static Digests const any("-fips");
    static Digests const approved("fips=yes");
    Digests const& digests = EVP_default_properties_is_fips_enabled(nullptr) ? approved : any;
    return type == NyxSSLHash::MD5 ? digests.md5 : type == NyxSSLHash::SHA1 ? digests.sha1 : nullptr;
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
