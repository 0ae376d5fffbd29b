// Reads arbitrary bytes as a content-feed reply: the client's reply handling (UTF-8, XML, the
// envelope, signatures, the caches' loads), then every child straight into every cache, so that
// the caches' readers see mutated elements too. Seeds are signed under the key beside this file.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/UserDefaults.h"

namespace {

struct World {
    World()
    {
        qputenv("XDG_CACHE_HOME", scratch.filePath("cache").toUtf8());
        qputenv("XDG_CONFIG_HOME", scratch.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", scratch.filePath("data").toUtf8());
        appframe::Bundle::main().setOverlayFolder(QStringLiteral(PARLANE_SOURCE_ROOT "/app/fuzz/key"));
    }
    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    QTemporaryDir scratch;
    bool const made = QDir().mkpath(scratch.filePath("Resources"));
    appframe::UserDefaults defaults{"net.parlane.Fuzz", platform::preferences::PreferenceStore(scratch.filePath("prefs").toStdString())};
    appframe::Bundle bundle{scratch.filePath("Resources")};
    PrlPreferences prefs{defaults, bundle};
    PrlUserController registry{prefs};
    PrlAppUser user{prefs, registry, false};
    OrvContentController controller{prefs, user};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static World* const world = new World;
    QByteArray const reply(reinterpret_cast<char const*>(data), qsizetype(size));
    world->controller.updateContentWithData(reply);
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parse(QString::fromUtf8(reply));
    if (!root.get())
        return 0;
    for (char const* key : {"servers", "partner", "countries", "system", "filters", "emoticons", "ads"})
        if (PrlContentCache* cache = world->controller.cache(QString::fromLatin1(key)))
            for (unsigned i = 0; NyxSharedPtr<NyxXMLNode> const child = root->childAtIndex(i); ++i)
                cache->loadFromXML(child, {});
    return 0;
}
