// Reads arbitrary bytes back as the content caches' own files: the input is written as each
// cache's file and loaded (UTF-8, XML, the signature, the cache's reader), and as the file of an
// enciphered cache, after a first byte that picks whether the rest goes in enciphered under the
// account's cache key (odd) or as it stands, so that the decryption sees foreign bytes (even).
// Seeds are signed under the key beside this file.
#include <QDir>
#include <QFile>

#include <cstdint>

#include "app/ContentFeeds/PrlDataAdditions.h"
#include "testing/app/ContentWorld.h"

namespace {

class EncipheredCache final : public PrlContentCache {
public:
    QString cacheFilePath() const override { return pathForCacheFiles() + QStringLiteral("enciphered.xml"); }
    bool useCipher() const override { return true; }
};

void write(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static ContentWorld* const world = [] {
        auto* made = new ContentWorld(QStringLiteral(PARLANE_SOURCE_ROOT "/app/fuzz/key"));
        made->makeController();
        QDir().mkpath(PrlContentCache::pathForCacheFiles());
        return made;
    }();
    if (size == 0)
        return 0;
    QByteArray const bytes(reinterpret_cast<char const*>(data) + 1, qsizetype(size - 1));
    for (char const* key : {"servers", "partner", "countries", "system", "filters", "emoticons", "ads"})
        if (PrlContentCache* cache = world->controller->cache(QString::fromLatin1(key))) {
            write(cache->cacheFilePath(), bytes);
            cache->loadFromCache();
        }
    EncipheredCache enciphered;
    write(enciphered.cacheFilePath(),
          data[0] & 1 ? PrlData::aesEncrypt(bytes, PrlAppUser::currentAppUser().cacheCryptoKey()) : bytes);
    enciphered.loadFromCache();
    return 0;
}
