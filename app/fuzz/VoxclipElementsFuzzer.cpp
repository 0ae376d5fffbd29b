// Reads arbitrary bytes as the voxclip feed elements (the menu tree, the sets with their
// voxclips, the revoked sets) and as the bar movie's send request.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>

#include "app/ContentFeeds/PrlVoxclipCache.h"
#include "app/ContentFeeds/PrlVoxclipMenuCache.h"
#include "app/ContentFeeds/PrlVoxclipRevokedCache.h"
#include "app/Voxclips/VoxclipBarView.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static int argc = 1;
    static char name[] = "voxclips";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    static QTemporaryDir scratch;  // goes with the process, and its folder with it
    static bool const prepared = [] {
        qputenv("XDG_CACHE_HOME", scratch.path().toUtf8());
        return QDir().mkpath(PrlVoxclips::voxclipFolder());
    }();
    (void)application, (void)prepared;

    QByteArray const bytes(reinterpret_cast<char const*>(data), qsizetype(size));
    NyxSharedPtr<NyxXMLNode> const element = PrlContent::parseUtf8(bytes);
    PrlVoxclipMenuCache menu;
    PrlVoxclipCache sets;  // no loader: nothing is downloaded
    PrlVoxclipRevokedCache revoked;
    if (element.get()) {
        menu.loadFromXML(element, {});
        sets.loadFromXML(element, {});
        revoked.loadFromXML(element, {});
    }
    std::vector<PrlVoxclipSetPtr> const all = sets.voxclipSets();
    (void)VoxclipBarView::sendRequestFromXML(QString::fromUtf8(bytes), all.empty() ? nullptr : all.front().get());
    return 0;
}
