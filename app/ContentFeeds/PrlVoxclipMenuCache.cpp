/*
 * Turns the voxclip menu element into a tree of items and builds the paths that voxclip code uses.
 * A load empties the root, then walks the element depth first: an item gets its own children
 * before it moves into its parent. The root object outlives each load, but the items under it are
 * destroyed, so no pointer to one may be kept across a load.
 */
#include "app/ContentFeeds/PrlVoxclipMenuCache.h"

#include <QDir>

#include "app/Users/PrlAppUser.h"

using namespace PrlContent;

namespace PrlVoxclips {

QString accountUserID()
{
    PrlUserPtr const primary = PrlAppUser::currentAppUser().primaryUser();
    return primary ? primary->userID() : QString();
}

QString voxclipFolder()
{
    return PrlContentCache::pathForCacheFiles() + QStringLiteral("Voxclips/");
}

QString makeCacheSubfolder(QString const& name)
{
    QString const parent = PrlContentCache::pathForCacheFiles();
    if (parent.isEmpty())
        return {};
    QDir().mkdir(parent);
    // The name is appended as it is, so the cache path has to end in "/"; voxclipFolder() relies
    // on the same.
    QDir().mkdir(parent + name);
    return parent + name + QLatin1Char('/');
}

} // namespace PrlVoxclips

PrlVoxclipMenuCache::PrlVoxclipMenuCache() : m_voxclipMenu(VoxclipMenuItem::voxclipMenuItem())
{
    m_voxclipMenu->setText(QStringLiteral("parent"));
}

QString PrlVoxclipMenuCache::cacheFilePath() const
{
    // Before sign-in the account part is empty and the name becomes "voxclipmenu..xml".
    return pathForCacheFiles() + QStringLiteral("voxclipmenu.%1.xml").arg(PrlVoxclips::accountUserID());
}

bool PrlVoxclipMenuCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const&)
{
    // An element of another name is refused before the menu is emptied, so the entries of the last
    // load stay.
    if (!isNamed(element, "voxclipmenu"))
        return false;
    m_voxclipMenu->removeAllChildren();
    loadFromNode(element, *m_voxclipMenu);
    return true;
}

// The parser bounds the nesting, and with it this recursion.
void PrlVoxclipMenuCache::loadFromNode(NyxSharedPtr<NyxXMLNode> const& node, VoxclipMenuItem& parent)
{
    for (NyxSharedPtr<NyxXMLNode> const& element : node->childElements()) {
        std::unique_ptr<VoxclipMenuItem> item = VoxclipMenuItem::voxclipMenuItem();
        if (isNamed(element, "set") || isNamed(element, "Menu")) {
            if (hasAttribute(element, "text"))
                item->setText(attribute(element, "text"));
            if (hasAttribute(element, "id"))
                item->setVoxclipSetID(attribute(element, "id"));
            item->setImgItem(leadingInteger(attribute(element, "img")) == 1);
            item->setNewItem(leadingInteger(attribute(element, "new")) == 1);
        } else if (isNamed(element, "separator")) {
            item->setSeparator(true);
        }
        loadFromNode(element, *item);
        // The check is made at every depth. An item that is not moved into its parent dies with
        // its subtree when the loop goes on.
        if (item->text() != u"Recently used Voxclips")
            parent.addChild(std::move(item));
    }
}
