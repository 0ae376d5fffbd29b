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

// The digest of the bytes into `value`, in a context that the thread keeps from digest to digest:
// a context made and freed for each one costs more than hashing a short text.
bool digestInto(EVP_MD const* digest, unsigned char const* bytes, unsigned int length, unsigned char* value,
                unsigned int& size) {
    struct Context {
        ~Context() { EVP_MD_CTX_free(context); }
        EVP_MD_CTX* const context = EVP_MD_CTX_new();
    };
    thread_local Context kept;
    EVP_MD_CTX* const context = kept.context;
    return context && EVP_DigestInit_ex2(context, digest, nullptr) == 1 && EVP_DigestUpdate(context, bytes, length) == 1 &&
           EVP_DigestFinal_ex(context, value, &size) == 1;
}

} // namespace

NyxSSLHash::Digest NyxSSLHash::digest(unsigned char const* bytes, unsigned int length, int type, NyxError& error)
{
    static_assert(sizeof(Digest::bytes) >= EVP_MAX_MD_SIZE);
    EVP_MD const* const method = digestOf(type);
    Digest value;
    if (!method || (!bytes && length) || !digestInto(method, bytes ? bytes : value.bytes, length, value.bytes, value.size)) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        value.size = 0;
    }
    return value;
}

NyxSharedPtr<NyxBuffer<unsigned char>> NyxSSLHash::hash(unsigned char const* bytes, unsigned int length, int type,
                                                        NyxError& error) {
    Digest const value = digest(bytes, length, type, error);
    if (!value.size)
        return nullptr;
    NyxSharedPtr<NyxBuffer<unsigned char>> result(new NyxBuffer<unsigned char>());
    result->append(value.bytes, value.size);
    return result;
}
