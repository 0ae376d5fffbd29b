/*
 * Answers the updater's two questions: the permission prompt is refused every time, and a feed
 * passes only after UTF-8, XML and signature checks in turn, each failure giving false.
 */
#include "app/Application/PrlUpdaterDelegate.h"

#include <QStringDecoder>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/ContentFeeds/PrlContentSignature.h"

namespace PrlUpdaterDelegate {

bool updaterShouldPromptForPermissionToCheckForUpdates()
{
    return false;
}

bool validateContentFeed(QByteArray const& feed)
{
    // The decoded text is dropped and only the error flag counts. Stateless makes a sequence cut
    // off at the end an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(feed);
    if (decoder.hasError())
        return false;
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parseUtf8(feed);
    if (!root.get())
        return false;
    NyxSharedPtr<NyxXMLNode> const rss = root->findFirstChildWithName(PrlContent::name("rss"));
    if (!rss.get() || !PrlContent::hasAttribute(rss, "signature"))
        return false;
    return PrlAO::ContentManagerRSAKey().verifyDocument(rss);
}

} // namespace PrlUpdaterDelegate
