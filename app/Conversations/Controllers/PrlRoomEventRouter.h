#pragma once
// Hands the room callbacks' events to the conference and chat controllers and to the discussions
// they find. Events of the chat room reach only the joined chat of that room: a late or stray
// event for another room never logs on, parts or joins.

#include "app/Services/PrlSessionCollaborators.h"

class PrlRoomEventRouter : public PrlRoomEvents {
public:
    static PrlRoomEventRouter& shared();
    // Installs the shared router as the callbacks' room events.
    static void install();

    void conferenceInvitation(PrlRoomIdentityPtr const& room, PrlUserPtr const& inviter, QString const& topic,
                              PrlUserPtr const& asIdentity) override;
    void conferenceUserAdded(PrlRoomIdentityPtr const& room, PrlUserPtr const& user, bool joined) override;
    void conferenceUserRemoved(PrlRoomIdentityPtr const& room, PrlUserPtr const& user) override;
    void conferenceDeclined(PrlRoomIdentityPtr const& room, PrlUserPtr const& user, QString const& text) override;
    void conferenceMessage(PrlRoomIdentityPtr const& room, PrlDiscussionMessagePtr const& message) override;
    void chatLoggedIn(PrlUserPtr const& identity) override;
    void chatJoinConfirmed(PrlChatRoomIdentityPtr const& room, QList<PrlUserPtr> const& members) override;
    void chatMemberJoined(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& user) override;
    void chatMemberLeft(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& user) override;
    void chatMessage(PrlChatRoomIdentityPtr const& room, PrlDiscussionMessagePtr const& message) override;
    void chatPartEnded(bool success) override;
    void chatLogoffEnded(bool success) override;
    void chatInvitationAccepted(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& identity) override;
    void chatJoinFailed() override;
};
