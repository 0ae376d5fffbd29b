#pragma once
// The check of a content-feed element's "signature": the element without its "signature" and
// "time" attributes is serialised canonically (the document model's compact form: attributes in
// name order, an empty element as "<name/>"), taken as ASCII, digested with SHA-1, and the
// Base64 signature must open under the service's RSA key as a PKCS #1 type-1 block holding
// exactly those 20 digest bytes.
//
// The key record is the bundle resource "ContentSigningKey.bin": a 4-byte big-endian bit count,
// then 256 bytes of modulus and 256 bytes of public exponent, both big-endian unsigned. Without a
// readable record no element verifies.

#include <QByteArray>

#include <cstdint>

#include "kalo/XML/NyxXMLNode.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace PrlAO {

extern char const* const SIGNATURE_ATTRIBUTE_NAME;  // "signature"
extern char const* const TIMESTAMP_ATTRIBUTE_NAME;  // "time"

// Room for 512 bytes (or Base64 characters) and a terminating zero byte.
struct R_RSA_SIGNATURE {
    unsigned char data[513] = {};
    std::uint32_t length = 0;
};

// The standard Base64 alphabet; any other character counts as 0. A length of 0 means up to the
// zero byte. Fails for a length that is not a multiple of 4, for "=" in a group's second place
// and when the output's capacity (in *outputLength) is too small; *outputLength becomes the number
// of bytes decoded.
bool decodeBase64(char const* text, std::uint32_t length, unsigned char* output, std::uint32_t* outputLength);
unsigned char decodeBase64Char(char c);

class ContentManagerRSAKey {
public:
    // The key of the bundle's record.
    ContentManagerRSAKey();
    // The key of a record in the layout above; no key when the record is malformed.
    explicit ContentManagerRSAKey(QByteArray const& record);
    ~ContentManagerRSAKey();
    ContentManagerRSAKey(ContentManagerRSAKey const&) = delete;
    ContentManagerRSAKey& operator=(ContentManagerRSAKey const&) = delete;

    bool hasKey() const { return m_publicKey != nullptr; }
    // Whether the element carries a valid signature; its attributes are as before afterwards.
    bool verifyDocument(NyxSharedPtr<NyxXMLNode> const& element) const;

private:
    EVP_PKEY* m_publicKey = nullptr;
};

namespace legacy {

// A SHA-1 digest of what is added, then the check of a signature over it.
class Signature {
public:
    Signature();
    ~Signature();
    Signature(Signature const&) = delete;
    Signature& operator=(Signature const&) = delete;

    void update(void const* bytes, std::size_t length);
    void final();
    // The record holds Base64 text.
    bool verifyBase64(EVP_PKEY* publicKey, R_RSA_SIGNATURE const& text) const;
    // The record holds the raw signature bytes.
    bool orvverify(EVP_PKEY* publicKey, R_RSA_SIGNATURE const& signature) const;

private:
    EVP_MD_CTX* m_context;
    unsigned char m_digest[20] = {};
};

} // namespace legacy

} // namespace PrlAO
