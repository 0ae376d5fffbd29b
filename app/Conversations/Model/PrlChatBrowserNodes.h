#pragma once
// The tree of the chat room directory: categories (with sub-categories), the rooms of a category
// and the numbered lobbies of a room. The caches of the directory build it; the chat room
// browser shows it, one column a level. Nodes are shared; a node's parent is never owned by it.

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

#include "app/Conversations/Model/PrlRoomIdentity.h"

class PrlChatBrowserNode;
using PrlChatBrowserNodePtr = std::shared_ptr<PrlChatBrowserNode>;

// A level of the tree: the node above (none for the root) and the nodes below.
class PrlNode {
public:
    virtual ~PrlNode() = default;
    virtual PrlNode const* parentNode() const = 0;
    virtual QList<PrlChatBrowserNodePtr> childNodes() const = 0;
};

// What can be joined: a room or a lobby, with its totals.
class PrlChatRoomTotals {
public:
    virtual ~PrlChatRoomTotals() = default;
    virtual PrlChatRoomIdentityPtr identity() const = 0;
    virtual quint32 spaceID() const = 0;
    virtual QString joinName() const = 0;
    virtual quint32 users() const = 0;
    virtual quint32 voice() const = 0;
    virtual quint32 webcams() const = 0;
};

class PrlChatBrowserNode : public PrlNode, public std::enable_shared_from_this<PrlChatBrowserNode> {
public:
    // A node above is held weakly; a cache above (the root of the tree) by address, since the
    // caches live as long as the program.
    void setParentNode(PrlChatBrowserNodePtr const& node);
    void setParentNode(PrlNode const* root);
    PrlNode const* parentNode() const override;
    QList<PrlChatBrowserNodePtr> childNodes() const override { return {}; }
    // The text the node is shown by.
    virtual QString description() const = 0;
    // The same node as the tree knows it (by number, or by name for lobbies).
    virtual bool isEqual(PrlChatBrowserNode const& other) const = 0;

private:
    std::weak_ptr<PrlChatBrowserNode> m_parentNode;
    PrlNode const* m_parentRoot = nullptr;
};

class PrlChatRoom;
using PrlChatRoomPtr = std::shared_ptr<PrlChatRoom>;

class PrlChatCategory : public PrlChatBrowserNode {
public:
    QString displayName() const { return m_displayName; }
    void setDisplayName(QString const& name) { m_displayName = name; }
    quint32 categoryID() const { return m_categoryID; }
    void setCategoryID(quint32 categoryID) { m_categoryID = categoryID; }
    QList<std::shared_ptr<PrlChatCategory>> const& subCategories() const { return m_subCategories; }
    void addSubCategory(std::shared_ptr<PrlChatCategory> const& category) { m_subCategories.append(category); }
    // None until the category's rooms have been downloaded.
    QList<PrlChatRoomPtr> const& rooms() const { return m_rooms; }
    void setRooms(QList<PrlChatRoomPtr> const& rooms) { m_rooms = rooms; }

    // The sub-categories by name, then the rooms by name.
    QList<PrlChatBrowserNodePtr> childNodes() const override;
    QString description() const override { return m_displayName; }
    QString stringValue() const { return m_displayName; }
    bool isEqual(PrlChatBrowserNode const& other) const override;
    std::size_t hash() const { return m_categoryID; }

private:
    QList<std::shared_ptr<PrlChatCategory>> m_subCategories;
    QList<PrlChatRoomPtr> m_rooms;
    QString m_displayName;
    quint32 m_categoryID = 0;
};
using PrlChatCategoryPtr = std::shared_ptr<PrlChatCategory>;

class PrlChatRoomLobby;
using PrlChatRoomLobbyPtr = std::shared_ptr<PrlChatRoomLobby>;

class PrlChatRoom : public PrlChatBrowserNode, public PrlChatRoomTotals {
public:
    QString type() const { return m_type; }
    void setType(QString const& type) { m_type = type; }
    quint32 roomID() const { return m_roomID; }
    void setRoomID(quint32 roomID) { m_roomID = roomID; }
    QString displayName() const { return m_displayName; }
    void setDisplayName(QString const& name) { m_displayName = name; }
    QString topic() const { return m_topic; }
    void setTopic(QString const& topic) { m_topic = topic; }
    QList<PrlChatRoomLobbyPtr> const& lobbies() const { return m_lobbies; }
    void addLobby(PrlChatRoomLobbyPtr const& lobby) { m_lobbies.append(lobby); }

    // The join name is the display name, the space ID the room's number.
    PrlChatRoomIdentityPtr identity() const override;
    quint32 spaceID() const override { return m_roomID; }
    QString joinName() const override { return m_displayName; }
    // Sums over the lobbies.
    quint32 users() const override;
    quint32 voice() const override;
    quint32 webcams() const override;

    // The lobbies by number.
    QList<PrlChatBrowserNodePtr> childNodes() const override;
    QString description() const override { return m_displayName; }
    bool isEqual(PrlChatBrowserNode const& other) const override;
    std::size_t hash() const { return m_roomID; }

private:
    quint32 sumOverLobbies(quint32 (PrlChatRoomLobby::*counter)() const) const;

    QString m_type;
    quint32 m_roomID = 0;
    QString m_displayName;
    QString m_topic;
    QList<PrlChatRoomLobbyPtr> m_lobbies;
};

class PrlChatRoomLobby : public PrlChatBrowserNode, public PrlChatRoomTotals {
public:
    quint32 count() const { return m_count; }
    void setCount(quint32 count) { m_count = count; }
    void setUsers(quint32 users) { m_users = users; }
    void setVoice(quint32 voice) { m_voice = voice; }
    void setWebcams(quint32 webcams) { m_webcams = webcams; }
    QString name() const { return m_name; }
    void setName(QString const& name) { m_name = name; }

    // The room's name, a space and the lobby's number.
    QString displayName() const;
    // The room's name, a colon and the number, with the room's space ID.
    PrlChatRoomIdentityPtr identity() const override;
    quint32 spaceID() const override;
    QString joinName() const override;
    quint32 users() const override { return m_users; }
    quint32 voice() const override { return m_voice; }
    quint32 webcams() const override { return m_webcams; }

    QString description() const override { return displayName(); }
    bool isEqual(PrlChatBrowserNode const& other) const override;
    std::size_t hash() const { return qHash(displayName()); }

private:
    quint32 m_count = 0;
    quint32 m_users = 0;
    quint32 m_voice = 0;
    quint32 m_webcams = 0;
    QString m_name;
};

Q_DECLARE_METATYPE(PrlChatBrowserNodePtr)
