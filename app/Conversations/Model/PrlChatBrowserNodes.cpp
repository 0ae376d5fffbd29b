/*
 * Orders, links and compares the nodes of the directory tree, and builds the names and identities
 * that rooms and lobbies are joined by. Child lists are sorted afresh at each call, so the stored
 * lists keep the order they were filled in. A lobby learns its space ID from its parent, so it
 * must be attached to its room before its identity is taken.
 */
#include "app/Conversations/Model/PrlChatBrowserNodes.h"

#include <algorithm>

namespace {

// The nodes in the order their own comparison gives, equal ones as they came.
template <class Node, class Less>
QList<PrlChatBrowserNodePtr> sorted(QList<std::shared_ptr<Node>> const& nodes, Less less)
{
    QList<std::shared_ptr<Node>> ordered = nodes;
    std::stable_sort(ordered.begin(), ordered.end(), less);
    return QList<PrlChatBrowserNodePtr>(ordered.begin(), ordered.end());
}

template <class Node>
bool byDisplayName(std::shared_ptr<Node> const& one, std::shared_ptr<Node> const& other)
{
    // Compares by character code, so case counts: "Zoo" comes before "apple".
    return one->displayName().compare(other->displayName()) < 0;
}

template <class Node>
Node const* same(PrlChatBrowserNode const& other)
{
    // Null for a node of another type, so a category numbered 5 never equals a room numbered 5.
    return dynamic_cast<Node const*>(&other);
}

// A node held as a value shows as its description, as the browser's cells show it.
bool const describesNodes = QMetaType::registerConverter<PrlChatBrowserNodePtr, QString>(
    [](PrlChatBrowserNodePtr const& node) { return node ? node->description() : QString(); });

} // namespace

void PrlChatBrowserNode::setParentNode(PrlChatBrowserNodePtr const& node)
{
    m_parentNode = node;
    // Each setter clears the other's field, so parentNode() can't return a root left over from an
    // earlier place in the tree.
    m_parentRoot = nullptr;
}

void PrlChatBrowserNode::setParentNode(PrlNode const* root)
{
    m_parentNode.reset();
    m_parentRoot = root;
}

PrlNode const* PrlChatBrowserNode::parentNode() const
{
    // An expired parent falls through to m_parentRoot, which is null for a node attached by shared
    // pointer. The returned pointer keeps nothing alive.
    if (PrlChatBrowserNodePtr const node = m_parentNode.lock())
        return node.get();
    return m_parentRoot;
}

QList<PrlChatBrowserNodePtr> PrlChatCategory::childNodes() const
{
    return sorted(m_subCategories, byDisplayName<PrlChatCategory>) + sorted(m_rooms, byDisplayName<PrlChatRoom>);
}

bool PrlChatCategory::isEqual(PrlChatBrowserNode const& other) const
{
    auto const* category = same<PrlChatCategory>(other);
    return category && category->m_categoryID == m_categoryID;
}

PrlChatRoomIdentityPtr PrlChatRoom::identity() const
{
    return PrlChatRoomIdentity::identityWithJoinName(joinName(), spaceID());
}

quint32 PrlChatRoom::users() const
{
    return sumOverLobbies(&PrlChatRoomLobby::users);
}

quint32 PrlChatRoom::voice() const
{
    return sumOverLobbies(&PrlChatRoomLobby::voice);
}

quint32 PrlChatRoom::webcams() const
{
    return sumOverLobbies(&PrlChatRoomLobby::webcams);
}

quint32 PrlChatRoom::sumOverLobbies(quint32 (PrlChatRoomLobby::*counter)() const) const
{
    quint32 sum = 0;
    for (PrlChatRoomLobbyPtr const& lobby : m_lobbies)
        sum += ((*lobby).*counter)();
    return sum;
}

QList<PrlChatBrowserNodePtr> PrlChatRoom::childNodes() const
{
    return sorted(m_lobbies, [](PrlChatRoomLobbyPtr const& one, PrlChatRoomLobbyPtr const& other) {
        // Compares numbers, not names, so lobby 2 comes before lobby 10.
        return one->count() < other->count();
    });
}

bool PrlChatRoom::isEqual(PrlChatBrowserNode const& other) const
{
    auto const* room = same<PrlChatRoom>(other);
    return room && room->m_roomID == m_roomID;
}

QString PrlChatRoomLobby::displayName() const
{
    return QStringLiteral("%1 %2").arg(m_name).arg(qint32(m_count));
}

QString PrlChatRoomLobby::joinName() const
{
    return m_name + QStringLiteral(":%1").arg(qint32(m_count));
}

quint32 PrlChatRoomLobby::spaceID() const
{
    // With no parent, or one that isn't a room, the cast gives null and the space ID is 0.
    auto const* room = dynamic_cast<PrlChatRoom const*>(parentNode());
    return room ? room->roomID() : 0;
}

PrlChatRoomIdentityPtr PrlChatRoomLobby::identity() const
{
    return PrlChatRoomIdentity::identityWithJoinName(joinName(), spaceID());
}

bool PrlChatRoomLobby::isEqual(PrlChatBrowserNode const& other) const
{
    auto const* lobby = same<PrlChatRoomLobby>(other);
    // Must use the same text as hash(), so that equal lobbies hash alike.
    return lobby && lobby->displayName() == displayName();
}
