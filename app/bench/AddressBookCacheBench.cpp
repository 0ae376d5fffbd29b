// Loading a 5,000-contact address book from its enciphered cache file (decipher, parse, person
// records, the three tables and the registry's names) beside OpenSSL deciphering and expat
// parsing the same file.
#include <benchmark/benchmark.h>

#include <expat.h>
#include <openssl/evp.h>

#include <QFile>

#include "app/ContentFeeds/PrlDataAdditions.h"
#include "testing/BenchPairs.h"
#include "testing/app/ContentWorld.h"

namespace {

QString fiveThousandContacts()
{
    QString text = QStringLiteral("<addressbook time=\"1\">");
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("<contact id=\"%1\" first-name=\"First%1\" last-name=\"Last &amp;amp; %1\" orvane-id=\"user%1\" "
                               "email=\"u%1@example.org\" alt-email1=\"h%1@example.org\" mobile=\"+1 555 %1\" home-phone=\"%1\" "
                               "home-city=\"City\" home-zip=\"%1\" birthday=\"07/04/1976\" company=\"Company\" comments=\"note\"/>")
                    .arg(i);
    return text + QStringLiteral("</addressbook>");
}

void peerLoad(QString const& path, QByteArray const& key)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray const sealed = file.readAll();
    QByteArray plain(sealed.size() + 32, '\0');
    unsigned char const vector[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, last = 0;
    EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<unsigned char const*>(key.constData()), vector);
    EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                      reinterpret_cast<unsigned char const*>(sealed.constData()), int(sealed.size()));
    EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last);
    EVP_CIPHER_CTX_free(context);
    XML_Parser parser = XML_ParserCreate("UTF-8");
    long attributes = 0;
    XML_SetUserData(parser, &attributes);
    XML_SetStartElementHandler(parser, [](void* data, XML_Char const*, XML_Char const** attrs) {
        for (; *attrs; attrs += 2)
            ++*static_cast<long*>(data);
    });
    XML_Parse(parser, plain.constData(), written + last, 1);
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(attributes);
}

void AddressBook_LoadEncipheredCacheVsOpenSSLAndExpat(benchmark::State& state)
{
    static ContentWorld* const world = [] {
        auto* made = new ContentWorld(QString());
        ContentWorld::signInCurrentAccount(QStringLiteral("me"), QStringLiteral("bench passphrase"));
        made->makeController();
        return made;
    }();
    PrlAddressBookCache& book = *world->addressBook();
    QString const text = fiveThousandContacts();
    book.updateCacheFromXML(PrlContent::parse(text), text);
    if (!book.loadFromCache() || book.sortedPeople().size() < 5000) {
        state.SkipWithError("the cache file was not written and read back");
        return;
    }
    QByteArray const key = PrlData::md5Hash(QByteArrayLiteral("bench passphrase"));
    QString const path = book.cacheFilePath();
    benchpairs::takeTurns(state, "5,000-contact enciphered address book vs OpenSSL decipher + expat parse", "contacts/s",
                          5000, [&] { book.loadFromCache(); }, [&] { peerLoad(path, key); });
}
BENCHMARK(AddressBook_LoadEncipheredCacheVsOpenSSLAndExpat)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
