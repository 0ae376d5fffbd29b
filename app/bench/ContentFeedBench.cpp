// Handling a signed 200 KB servers reply (UTF-8 decode, parse, canonical form, SHA-1, RSA check,
// cache load and file) beside a bare expat parse of the same bytes plus one OpenSSL RSA
// verification, taking turns in one run.

#include <benchmark/benchmark.h>

#include <expat.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QFile>

#include <memory>

#include "app/ContentFeeds/PrlServersCache.h"
#include "app/bench/SharedWorld.h"
#include "testing/BenchPairs.h"
#include "testing/app/ContentWorld.h"

namespace {

// A key pair, a reply signed with it and a world over the folder that holds its public half.
// Members start in declaration order, so the key exists before the constructor body signs with it.
struct Signed {
    QTemporaryDir keyFolder;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    QByteArray reply;
    QByteArray digest;     // of the canonical form, for the peer's verification
    QByteArray signature;  // raw
    std::unique_ptr<ContentWorld> world;

    Signed()
    {
        QString body;
        // Stops at the first length at or past 204,800 characters. An entry takes 50 to 53
        // characters as its number grows, so 3,886 distinct addresses come to 204,848.
        for (int i = 0; body.size() < 200 * 1024; ++i)
            body += QStringLiteral("<server address=\"vip%1.example.net\" type=\"socket\"/>").arg(i);
        QString const element = QStringLiteral("<servers><vipServers>%1</vipServers></servers>").arg(body);
        // The signature covers the parsed element written out again, not the raw text; the element
        // has no signature attribute, since a signature cannot cover itself.
        NyxSharedPtr<NyxXMLNode> const parsed = PrlContent::parse(element);
        NyxSharedPtr<NyxString> canonical(new NyxString());
        parsed->outerXML(canonical, 0, 0);
        digest = QCryptographicHash::hash(QByteArray(canonical->utf8View().data(), qsizetype(canonical->utf8View().size())),
                                          QCryptographicHash::Sha1);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr), &EVP_PKEY_CTX_free);
        // Goes in as the buffer's capacity and comes back as the signature's length, 256 bytes for
        // a 2048-bit key.
        size_t size = 512;
        signature.resize(512);
        EVP_PKEY_sign_init(context.get());
        // Allowed only after the init call. No digest type is set, so the 20 bytes are padded as
        // they are, without an algorithm prefix; expatVerify must match this.
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
        EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                      reinterpret_cast<unsigned char const*>(digest.constData()), size_t(digest.size()));
        signature.resize(qsizetype(size));
        reply = QStringLiteral("<content><servers signature=\"%1\"><vipServers>%2</vipServers></servers></content>")
                    .arg(QString::fromLatin1(signature.toBase64()), body)
                    .toUtf8();
        // The key file has to be on disk before a world is made over its folder.
        writeKeyRecord();
        world = std::make_unique<ContentWorld>(keyFolder.path());
        world->makeController();
    }

    // Writes 516 bytes: a 4-byte header, the modulus at 4 to 259 and the exponent at 260 to 515,
    // both big-endian.
    void writeKeyRecord() const
    {
        BIGNUM* n = nullptr;
        BIGNUM* e = nullptr;
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
        QByteArray record(4 + 512, '\0');
        record[2] = char(0x08);  // 2048 bits
        BN_bn2binpad(n, reinterpret_cast<unsigned char*>(record.data()) + 4, 256);
        // Zeros fill the left: an exponent of 65537 takes only the last three bytes, 513 to 515.
        BN_bn2binpad(e, reinterpret_cast<unsigned char*>(record.data()) + 260, 256);
        BN_free(n);
        BN_free(e);
        QFile file(keyFolder.filePath("ContentSigningKey.bin"));
        if (file.open(QIODevice::WriteOnly))
            file.write(record);
    }
};

Signed& fixture() { return bench::sharedWorld<Signed>(); }

// The handlers only count depth, so no tree is built, and the signature is checked against the
// digest kept at setup, without hashing anything here.
void expatVerify(Signed const& s)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    int depth = 0;
    XML_SetUserData(parser, &depth);
    XML_SetElementHandler(
        parser, [](void* data, XML_Char const*, XML_Char const**) { ++*static_cast<int*>(data); },
        [](void* data, XML_Char const*) { --*static_cast<int*>(data); });
    XML_Parse(parser, s.reply.constData(), int(s.reply.size()), 1);
    XML_ParserFree(parser);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(s.key, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY_verify_init(context.get());
    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
    int const ok = EVP_PKEY_verify(context.get(), reinterpret_cast<unsigned char const*>(s.signature.constData()),
                                   size_t(s.signature.size()), reinterpret_cast<unsigned char const*>(s.digest.constData()),
                                   size_t(s.digest.size()));
    benchmark::DoNotOptimize(ok);
}

void ContentFeed_SignedReplyVsExpatAndVerify(benchmark::State& state)
{
    Signed& s = fixture();
    // One delivery before the turns shows that the reply is accepted; otherwise they would time a
    // rejection.
    s.world->controller->updateContentWithData(s.reply);
    if (s.world->controller->serversCache()->vipServers().isEmpty()) {
        state.SkipWithError("the signed reply was not accepted");
        return;
    }
    // Both sides are credited with the reply's size, about 0.2 MB a turn.
    benchpairs::takeTurns(state, "signed 200 KB feed reply vs expat parse + RSA verify", "MB/s",
                          double(s.reply.size()) / 1e6, [&] { s.world->controller->updateContentWithData(s.reply); },
                          [&] { expatVerify(s); });
}
BENCHMARK(ContentFeed_SignedReplyVsExpatAndVerify)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
