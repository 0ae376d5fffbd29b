#pragma once
// The names of rooms: a conference room (its name is the identity's user ID) and a chat room (its
// join name, which may carry ":n" for a numbered lobby, and its space ID). Both are identities of
// the service's own network; equality and hashing are the identity's, so the space ID takes no
// part in them, and rooms are not normalised the way users are.

#include <memory>

#include "app/Users/PrlIdentity.h"

class PrlRoomIdentity;
class PrlChatRoomIdentity;
using PrlRoomIdentityPtr = std::shared_ptr<PrlRoomIdentity>;
using PrlChatRoomIdentityPtr = std::shared_ptr<PrlChatRoomIdentity>;

class PrlRoomIdentity : public PrlIdentity, public std::enable_shared_from_this<PrlRoomIdentity> {
public:
    static QString const archiveName;

    static PrlRoomIdentityPtr identityWithRoomName(QString const& roomName);
    explicit PrlRoomIdentity(QString const& roomName) : PrlIdentity(roomName, 0) {}

    QString roomName() const { return userID(); }
    // The identity itself.
    PrlIdentityPtr normalizedIdentity() const override;

    QString archiveClassName() const override { return archiveName; }
    static PrlRoomIdentityPtr decode(appframe::KeyedUnarchiver& unarchiver);
};

class PrlChatRoomIdentity : public PrlRoomIdentity {
public:
    static QString const archiveName;

    static PrlChatRoomIdentityPtr identityWithJoinName(QString const& joinName, quint32 spaceID);
    // "Room:17": the join name before the first ":", the space ID after it; 0 without ":".
    static PrlChatRoomIdentityPtr initWithString(QString const& text);
    PrlChatRoomIdentity(QString const& joinName, quint32 spaceID) : PrlRoomIdentity(joinName), m_spaceID(spaceID) {}

    QString joinName() const { return userID(); }
    quint32 spaceID() const { return m_spaceID; }
    // The join name and ":%u" with the space ID.
    QString stringValue() const;

    QString archiveClassName() const override { return archiveName; }
    static PrlChatRoomIdentityPtr decode(appframe::KeyedUnarchiver& unarchiver);

private:
    quint32 const m_spaceID;
};
