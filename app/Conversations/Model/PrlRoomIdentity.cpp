/*
 * Builds room identities from a name, from "name:space" text or from an archive. The builders end
 * in make_shared, because normalizedIdentity() hands out the object itself and needs a shared
 * owner.
 */
#include "app/Conversations/Model/PrlRoomIdentity.h"

#include "platform/appframe/Constants.h"

QString const PrlRoomIdentity::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlRoomIdentity");
QString const PrlChatRoomIdentity::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlChatRoomIdentity");

PrlRoomIdentityPtr PrlRoomIdentity::identityWithRoomName(QString const& roomName)
{
    return std::make_shared<PrlRoomIdentity>(roomName);
}

PrlIdentityPtr PrlRoomIdentity::normalizedIdentity() const
{
    // shared_from_this() throws std::bad_weak_ptr for a room that no shared_ptr owns, such as one
    // on the stack.
    return std::const_pointer_cast<PrlRoomIdentity>(shared_from_this());
}

PrlRoomIdentityPtr PrlRoomIdentity::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return identityWithRoomName(unarchiver.decodeString(QStringLiteral("userID")));
}

PrlChatRoomIdentityPtr PrlChatRoomIdentity::identityWithJoinName(QString const& joinName, quint32 spaceID)
{
    return std::make_shared<PrlChatRoomIdentity>(joinName, spaceID);
}

PrlChatRoomIdentityPtr PrlChatRoomIdentity::initWithString(QString const& text)
{
    QStringList const parts = text.split(u':');
    // toUInt() gives 0 for text that is no number, so "Room:" and "Room:x" both end in space 0.
    return identityWithJoinName(parts.value(0), parts.size() > 1 ? parts.value(1).toUInt() : 0);
}

QString PrlChatRoomIdentity::stringValue() const { return joinName() + QStringLiteral(":%1").arg(m_spaceID); }

PrlChatRoomIdentityPtr PrlChatRoomIdentity::decode(appframe::KeyedUnarchiver& unarchiver)
{
    return identityWithJoinName(unarchiver.decodeString(QStringLiteral("userID")), 0);
}
