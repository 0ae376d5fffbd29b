/*
 * Decides whether a feed element was signed under the RSA key in the application bundle.
 * ContentManagerRSAKey builds its OpenSSL key at construction; verifyDocument then takes the
 * signature and time off the element, feeds the serialised rest to a legacy::Signature and puts
 * both attributes back before it judges. The digest object must go through update, final and
 * verify in that order, as the check compares whatever m_digest holds. A missing key, a missing
 * signature and bad Base64 all come out as a plain false.
 */
#include "app/ContentFeeds/PrlContentSignature.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <QFile>

#include <cstring>
#include <memory>
#include <string>

#include "platform/appframe/Bundle.h"

namespace PrlAO {

char const* const SIGNATURE_ATTRIBUTE_NAME = "signature";
char const* const TIMESTAMP_ATTRIBUTE_NAME = "time";

namespace {

int const keyBytes = 256;
// 516 bytes: the modulus starts at offset 4, the exponent at offset 260.
int const recordSize = 4 + 2 * keyBytes;

// Eight bytes at a time: a 200 KB feed is mostly ASCII markup.
bool isAscii(std::string_view text)
{
    // Gathers the bits of the whole text and tests them once at the end, since the top bit of a
    // byte marks it as non-ASCII. Of 21 bytes the word loop takes 16; the last five go into the
    // lowest byte of the same mask.
    std::uint64_t high = 0;
    std::size_t at = 0;
    for (std::uint64_t word; at + sizeof word <= text.size(); at += sizeof word) {
        std::memcpy(&word, text.data() + at, sizeof word);
        high |= word;
    }
    for (; at < text.size(); ++at)
        high |= static_cast<unsigned char>(text[at]);
    return (high & 0x8080808080808080ull) == 0;
}

// The ASCII form of UTF-8 text as a lossy conversion writes it: one "?" for each code point
// outside ASCII, whatever its length. The text may come in pieces: each byte is judged alone.
std::string asciiReplaced(std::string_view utf8)
{
    std::string ascii;
    ascii.reserve(utf8.size());
    for (char const c : utf8) {
        auto const byte = static_cast<unsigned char>(c);
        // For example "é" is C3 A9: C3 gives the "?" and A9 nothing, even when a piece ends
        // between the two.
        if (byte < 0x80)
            ascii += c;
        else if (byte >= 0xc0)  // a lead byte; continuation bytes add nothing
            ascii += '?';
    }
    return ascii;
}

QByteArray bundleKeyRecord()
{
    // A bundle without the key has no path for it, and then no document verifies.
    QString const path = appframe::Bundle::main().pathForResource(QStringLiteral("ContentSigningKey"), QStringLiteral("bin"));
    QFile file(path);
    // Asks for one byte more than a record, so that a longer file arrives as 517 bytes and fails
    // the size test in makePublicKey instead of passing cut to length.
    return !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.read(recordSize + 1) : QByteArray();
}

// The caller owns the returned key and frees it with EVP_PKEY_free; null stands for no key.
EVP_PKEY* makePublicKey(QByteArray const& record)
{
    if (record.size() != recordSize)
        return nullptr;
    auto const* bytes = reinterpret_cast<unsigned char const*>(record.constData());
    std::unique_ptr<BIGNUM, decltype(&BN_free)> modulus(BN_bin2bn(bytes + 4, keyBytes, nullptr), &BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_bin2bn(bytes + 4 + keyBytes, keyBytes, nullptr), &BN_free);
    // The builder keeps pointers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them,
    // so modulus and exponent must live until then.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!modulus || !exponent || !builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) ||
        !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()), &OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                         &EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        // Leaves no stale entry in the thread's OpenSSL error queue, where a later, unrelated call
        // could take it for its own.
        ERR_clear_error();
        return nullptr;
    }
    return key;
}

NyxSharedPtr<NyxString const> name(char const* text)
{
    return NyxSharedPtr<NyxString const>(NyxString::make(text));
}

} // namespace

unsigned char decodeBase64Char(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

bool decodeBase64(char const* text, std::uint32_t length, unsigned char* output, std::uint32_t* outputLength)
{
    if (!text || !output || !outputLength)
        return false;
    if (length == 0)
        length = static_cast<std::uint32_t>(std::strlen(text));
    // The length is read as the capacity here and overwritten only on success; a refusal leaves it
    // alone and makes the output an empty string.
    std::uint32_t const capacity = *outputLength;
    auto refuse = [&] {
        if (capacity)
            output[0] = 0;
        return false;
    };
    if (length % 4 != 0)
        return refuse();
    std::uint32_t produced = 0;
    for (std::uint32_t at = 0; at < length; at += 4) {
        char const* group = text + at;
        if (group[1] == '=')
            return refuse();
        // Padding decides how many of the three bytes count: "TWE=" gives 19, 22, 4 and 0, so 77
        // and 97 ("Ma") are kept and the third byte is dropped.
        std::uint32_t const count = group[2] == '=' ? 1 : group[3] == '=' ? 2 : 3;
        if (produced + count > capacity)
            return refuse();
        unsigned char const a = decodeBase64Char(group[0]), b = decodeBase64Char(group[1]),
                            c = decodeBase64Char(group[2]), d = decodeBase64Char(group[3]);
        unsigned char const bytes[3] = {static_cast<unsigned char>(a << 2 | b >> 4),
                                        static_cast<unsigned char>(b << 4 | c >> 2),
                                        static_cast<unsigned char>(c << 6 | d)};
        std::memcpy(output + produced, bytes, count);
        produced += count;
    }
    if (capacity > produced)
        output[produced] = 0;
    *outputLength = produced;
    return true;
}

ContentManagerRSAKey::ContentManagerRSAKey() : ContentManagerRSAKey(bundleKeyRecord()) {}

ContentManagerRSAKey::ContentManagerRSAKey(QByteArray const& record) : m_publicKey(makePublicKey(record)) {}

ContentManagerRSAKey::~ContentManagerRSAKey()
{
    EVP_PKEY_free(m_publicKey);
}

// The element is changed while it is digested, although this method is const, so nothing else may
// read it during the call. The early returns all come before the first attribute is removed.
bool ContentManagerRSAKey::verifyDocument(NyxSharedPtr<NyxXMLNode> const& element) const
{
    if (!m_publicKey || !element.get())
        return false;
    NyxSharedPtr<NyxString const> const signatureName = name(SIGNATURE_ATTRIBUTE_NAME);
    NyxSharedPtr<NyxString const> const timeName = name(TIMESTAMP_ATTRIBUTE_NAME);
    NyxSharedPtr<NyxString const> const signature(element->getAttributeValue(signatureName));
    if (!signature.get())
        return false;
    R_RSA_SIGNATURE record;
    NyxSharedPtr<NyxBuffer<char> const> const ascii = signature->toAscii();
    // A longer text is no signature of this key; it is refused before it could overrun the record.
    if (ascii->length() > sizeof record.data - 1)
        return false;
    std::memcpy(record.data, ascii->data(), ascii->length());
    // An empty signature gives length 0, which decodeBase64 takes as up to the zero byte; the
    // record is zero-filled, so nothing is decoded and orvverify refuses the empty result.
    record.length = ascii->length();

    NyxSharedPtr<NyxString const> const time(element->getAttributeValue(timeName));
    if (time.get())
        element->delAttribute(timeName);
    element->delAttribute(signatureName);
    legacy::Signature digest;
    // The digest is of the canonical form in ASCII, which ASCII text is already.
    element->readOuterXMLUtf8(
        [&](std::string_view canonical) {
            if (isAscii(canonical)) {
                digest.update(canonical.data(), canonical.size());
                return;
            }
            std::string const ascii = asciiReplaced(canonical);
            digest.update(ascii.data(), ascii.size());
        },
        0, 0);
    // Restored before the verdict, so that a refused element is whole too.
    // PrlContentCache::loadFromCache reads the time stamp after this call.
    element->setAttribute(signatureName, signature);
    if (time.get())
        element->setAttribute(timeName, time);
    digest.final();
    return digest.verifyBase64(m_publicKey, record);
}

namespace legacy {

Signature::Signature() : m_context(EVP_MD_CTX_new())
{
    if (m_context)
        EVP_DigestInit_ex(m_context, EVP_sha1(), nullptr);
}

Signature::~Signature()
{
    EVP_MD_CTX_free(m_context);
}

void Signature::update(void const* bytes, std::size_t length)
{
    if (m_context && length)
        EVP_DigestUpdate(m_context, bytes, length);
}

void Signature::final()
{
    unsigned int size = 0;
    if (m_context)
        EVP_DigestFinal_ex(m_context, m_digest, &size);
}

bool Signature::verifyBase64(EVP_PKEY* publicKey, R_RSA_SIGNATURE const& text) const
{
    R_RSA_SIGNATURE raw;
    // Room enough: 512 characters decode to at most 384 bytes, and a signature as long as the
    // 256-byte modulus takes 344 characters.
    std::uint32_t length = sizeof raw.data;
    if (!decodeBase64(reinterpret_cast<char const*>(text.data), text.length, raw.data, &length))
        return false;
    raw.length = length;
    return orvverify(publicKey, raw);
}

bool Signature::orvverify(EVP_PKEY* publicKey, R_RSA_SIGNATURE const& signature) const
{
    if (!publicKey || signature.length == 0)
        return false;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(publicKey, nullptr),
                                                                         &EVP_PKEY_CTX_free);
    unsigned char block[1024];
    size_t size = sizeof block;
    if (!context || EVP_PKEY_verify_recover_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_verify_recover(context.get(), block, &size, signature.data, signature.length) <= 0) {
        ERR_clear_error();
        return false;
    }
    // No digest algorithm is set on the context, so the recovered block is the bare content behind
    // the padding. A hash wrapped in a DigestInfo header is longer than 20 bytes and is refused by
    // the size test.
    return size == sizeof m_digest && std::memcmp(block, m_digest, size) == 0;
}

} // namespace legacy

} // namespace PrlAO
