#pragma once
// The voxclip picker menu that the service publishes (feed element "voxclipmenu"), kept per
// account: a tree of entries under one root that lives as long as the cache. Every element inside
// the root is an entry, its child elements the entries of its submenu; "set" and "Menu" carry a
// title, a set identifier and the new mark, "separator" a separator line. The service's entry
// "Recently used Voxclips" is left out with everything under it.

#include <QString>

#include <memory>
#include <vector>

#include "app/ContentFeeds/PrlContentCache.h"

class VoxclipMenuItem {
public:
    static std::unique_ptr<VoxclipMenuItem> voxclipMenuItem() { return std::make_unique<VoxclipMenuItem>(); }

    QString text() const { return m_text; }  // null when the feed gives none
    void setText(QString const& text) { m_text = text; }
    QString voxclipSetID() const { return m_voxclipSetID; }
    void setVoxclipSetID(QString const& identifier) { m_voxclipSetID = identifier; }
    bool imgItem() const { return m_imgItem; }
    void setImgItem(bool on) { m_imgItem = on; }
    bool newItem() const { return m_newItem; }
    void setNewItem(bool on) { m_newItem = on; }
    bool separator() const { return m_separator; }
    void setSeparator(bool on) { m_separator = on; }

    std::vector<std::unique_ptr<VoxclipMenuItem>> const& children() const { return m_children; }
    void addChild(std::unique_ptr<VoxclipMenuItem> child) { m_children.push_back(std::move(child)); }
    void removeAllChildren() { m_children.clear(); }

private:
    QString m_text;
    QString m_voxclipSetID;
    bool m_imgItem = false;
    bool m_newItem = false;
    bool m_separator = false;
    std::vector<std::unique_ptr<VoxclipMenuItem>> m_children;
};

class PrlVoxclipMenuCache : public PrlContentCache {
public:
    PrlVoxclipMenuCache();

    QString cacheFilePath() const override;  // "voxclipmenu.<account>.xml"
    VoxclipMenuItem const& menuRoot() const { return *m_voxclipMenu; }
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

private:
    static void loadFromNode(NyxSharedPtr<NyxXMLNode> const& node, VoxclipMenuItem& parent);

    std::unique_ptr<VoxclipMenuItem> const m_voxclipMenu;
};

namespace PrlVoxclips {
// The signed-in account's user ID, which names its voxclip cache files; empty before sign-in.
QString accountUserID();
// The folder of the voxclip movies in the cache folder, ending in "/".
QString voxclipFolder();
// Makes the cache folder and its subfolder of the name where they are missing (one level each;
// a failure is let be) and answers the subfolder's path, ending in "/"; empty without a cache
// folder. The views make their folders with it; the caches never do.
QString makeCacheSubfolder(QString const& name);
} // namespace PrlVoxclips
