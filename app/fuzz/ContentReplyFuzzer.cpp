// Reads arbitrary bytes as a content-feed reply: the client's reply handling (UTF-8, XML, the
// envelope, signatures, the caches' loads), then every child straight into every cache, so that
// the caches' readers see mutated elements too. Seeds are signed under the key beside this file.
#include <cstdint>

#include "testing/app/ContentWorld.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static ContentWorld* const world = [] {
        auto* made = new ContentWorld(QStringLiteral(PARLANE_SOURCE_ROOT "/app/fuzz/key"));
        made->makeController();
        return made;
    }();
    QByteArray const reply(reinterpret_cast<char const*>(data), qsizetype(size));
    world->controller->updateContentWithData(reply);
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parse(QString::fromUtf8(reply));
    if (!root.get())
        return 0;
    for (char const* key : {"servers", "partner", "countries", "system", "filters", "emoticons", "ads"})
        if (PrlContentCache* cache = world->controller->cache(QString::fromLatin1(key)))
            for (NyxSharedPtr<NyxXMLNode> const& child : root->childElements())
                cache->loadFromXML(child, {});
    return 0;
}
