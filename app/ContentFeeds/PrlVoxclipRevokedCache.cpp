/*
 * Deletes movie files as the list of withdrawn sets is read: each set's identifier serves as a
 * file-name prefix in the voxclip folder. The list itself is not kept in memory, so a load has its
 * effect on disk alone.
 */
#include "app/ContentFeeds/PrlVoxclipRevokedCache.h"

#include <QDir>
#include <QFile>

#include "app/ContentFeeds/PrlVoxclipMenuCache.h"

using namespace PrlContent;

QString PrlVoxclipRevokedCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("voxclipsrevoked.%1.xml").arg(PrlVoxclips::accountUserID());
}

bool PrlVoxclipRevokedCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    if (!isNamed(element, "voxcliprevoked"))
        return false;
    for (NyxSharedPtr<NyxXMLNode> const& set : element->childElements())
        if (isNamed(set, "set") && hasAttribute(set, "id"))
            revokeVoxclipSet(attribute(set, "id"));
    return true;
}

void PrlVoxclipRevokedCache::revokeVoxclipSet(QString const& identifier)
{
    if (identifier.isEmpty())
        return;
    QDir const folder(PrlVoxclips::voxclipFolder());
    // entryList() has read all names before the first removal, so deleting does not disturb the
    // loop.
    for (QString const& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(identifier) && name.endsWith(QLatin1String(".swf")))
            QFile::remove(folder.filePath(name));
}
