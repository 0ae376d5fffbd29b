#pragma once
// The chat room directory: the "chatCategories" feed's tree of categories, the root of the chat
// room browser's tree, and the rooms of one category, downloaded when the user opens it and kept
// by a room cache of that category ("chatroom/<id>.xml" in the cache folder).

#include <QPointer>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/Conversations/Model/PrlChatBrowserNodes.h"
#include "platform/urlloading/UrlLoader.h"

class PrlAppUser;
class PrlChatRoomCache;
class PrlPreferences;

// Told when a category's rooms have arrived.
class PrlChatRoomsDelegate {
public:
    virtual ~PrlChatRoomsDelegate() = default;
    virtual void chatRoomsCacheDownloaded(PrlChatRoomCache& cache) = 0;
};

class PrlChatCategoriesCache : public PrlContentCache, public PrlNode {
public:
    ~PrlChatCategoriesCache() override;

    // Where the room downloads go and whose cookies they carry (none of them retained).
    void setRoomDownloads(platform::urlloading::UrlLoader* loader, PrlPreferences* preferences, PrlAppUser const* user);
    PrlChatRoomsDelegate* delegate() const { return m_delegate; }
    void setDelegate(PrlChatRoomsDelegate* delegate) { m_delegate = delegate; }  // not retained

    // The top-level categories in feed order.
    QList<PrlChatCategoryPtr> const& categories() const { return m_categories; }
    PrlNode const* parentNode() const override { return nullptr; }
    QList<PrlChatBrowserNodePtr> childNodes() const override;

    QString cacheFilePath() const override;
    bool verifyCacheSignature() const override { return false; }
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

    // Starts the download of the category's rooms in place of any that runs.
    void downloadRoomCacheForCategory(PrlChatCategoryPtr const& category);
    bool isDownloading() const { return m_roomCacheConnection != nullptr; }
    // The handling of a room-list reply (public for the fuzz target): the category's rooms are
    // replaced when the reply is whole, and the delegate is told.
    void updateRoomsWithData(QByteArray const& data, PrlChatCategoryPtr const& category);

private:
    PrlChatCategoryPtr categoryForNode(NyxSharedPtr<NyxXMLNode> const& element) const;
    void stopDownloading();

    QList<PrlChatCategoryPtr> m_categories;
    platform::urlloading::UrlLoader* m_loader = nullptr;
    PrlPreferences* m_preferences = nullptr;
    PrlAppUser const* m_user = nullptr;
    PrlChatRoomsDelegate* m_delegate = nullptr;
    QPointer<platform::urlloading::UrlLoad> m_roomCacheConnection;
};

class PrlChatRoomCache : public PrlContentCache, public PrlNode {
public:
    PrlChatRoomCache();

    PrlChatCategoryPtr category() const { return m_category.lock(); }
    void setCategory(PrlChatCategoryPtr const& category) { m_category = category; }  // not retained
    QList<PrlChatRoomPtr> const& rooms() const { return m_rooms; }
    void addRoom(PrlChatRoomPtr const& room) { m_rooms.append(room); }
    PrlNode const* parentNode() const override { return category().get(); }
    QList<PrlChatBrowserNodePtr> childNodes() const override;

    // "chatroom/<category id>.xml" in the cache folder.
    QString cacheFilePath() const override;
    bool verifyCacheSignature() const override { return false; }
    // Refuses a list whose numbers do not fit 32 bits, leaving no rooms.
    bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text) override;

private:
    std::weak_ptr<PrlChatCategory> m_category;
    QList<PrlChatRoomPtr> m_rooms;
};
