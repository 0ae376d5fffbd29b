#pragma once
// Client-hosted multi-party conferences ("rooms"). Each client keeps, per room, who invited it,
// who is invited and who has joined; from that record it decides which received packets reach
// the application and which members its own packets name. The server only relays the packets of
// services 24 to 29.

#include "kalo/Records/KALOConferenceData.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALOInstantMessage.h"
#include "kalo/Service/KALOModule.h"

#include <cstddef>
#include <map>

class KALOConferenceObserver : public virtual NyxObject {
public:
    // The first identity is always the local one the packet was addressed to. An inviter equal to
    // it is the host's own invitation for a room already known.
    virtual void onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> inviter,
                                               NyxSharedPtr<NyxString const> room, NyxSharedPtr<NyxString const> topic) = 0;
    // joined 0: the user is invited; 1: the user is in the room. The inviter is null for a join.
    virtual void onAddUserToConference(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> inviter,
                                       NyxSharedPtr<NyxString const> room, NyxSharedPtr<KALOIdentity> user, int joined) = 0;
    virtual void onRemoveUserFromConference(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<NyxString const> room,
                                            NyxSharedPtr<KALOIdentity> user) = 0;
    virtual void onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> sender,
                                            NyxSharedPtr<NyxString const> room, NyxSharedPtr<KALOInstantMessage> message) = 0;
    virtual void onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity> to, NyxSharedPtr<KALOIdentity> decliner,
                                            NyxSharedPtr<NyxString const> room, NyxSharedPtr<NyxString const> reason) = 0;
};

class KALOConferenceModule : public KALOModuleWithObserver<KALOConferenceObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.conference";
    static constexpr unsigned int s_capabilities = 8;
    // Invitations from the server make rooms and lists of members: both are bounded.
    static constexpr std::size_t s_maxRooms = 64;
    static constexpr std::size_t s_maxMembers = 256;

    using IdentitySet = KALOConferenceData::IdentitySet;
    struct MPCInfo {
        int isHosting = 0;
        int hasJoined = 0;
        NyxSharedPtr<KALOIdentity> invitor;
        IdentitySet invitedUsers;
        IdentitySet joinedUsers;
        NyxSharedPtr<NyxString const> opaqueValue;
    };

    KALOConferenceModule();

    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    // Going offline ends every conference: the other members learn of it from the server.
    void onConnectionStateChanged(KALO_ConnectionState state) override;

    // The new room's name, or null (not online, no invitees list, or no random name).
    NyxSharedPtr<NyxString> sendHostConference(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOIdentityList> invitees,
                                               NyxSharedPtr<NyxString const> topic);
    // A null or empty reason accepts; any other declines and forgets the room.
    void sendConferenceInviteReply(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> room,
                                   NyxSharedPtr<NyxString const> reason);
    void sendLeaveConference(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> room);
    // invitees: user names joined with commas, sent as given.
    void sendConferenceInvitation(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> room,
                                  NyxSharedPtr<NyxString const> invitees, NyxSharedPtr<NyxString const> topic);
    void sendConferenceMessage(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString const> room,
                               NyxSharedPtr<NyxString const> text);

    // The host of a hosted room, the inviter of another; null for an unknown room.
    NyxSharedPtr<KALOIdentity> conferenceInvitor(NyxSharedPtr<NyxString const> room) const;
    // Appends the table in text form.
    void PrintMPCInfo(NyxSharedPtr<NyxString> text) const;

private:
    using RoomTable = std::map<NyxSharedPtr<NyxString const>, MPCInfo, NyxString::less>;
    class Reading;

    void handleReceiveHostConference(KALOMessage const& message);
    void handleReceiveInviteConference(KALOMessage const& message);
    void handleReceiveJoinConference(KALOMessage const& message);
    void handleReceiveRemoval(KALOMessage const& message, unsigned int userKey);
    void handleReceiveDeclineConference(KALOMessage const& message);
    void handleReceiveSayConference(KALOMessage const& message);

    void onReceiveConferenceInvitation(NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<KALOIdentity> const& from,
                                       KALOConferenceData& data, NyxSharedPtr<NyxString const> const& opaque);
    void onAddUsersToConference(NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<KALOIdentity> const& from,
                                KALOConferenceData const& data);
    void onJoinConference(NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<KALOIdentity> const& joiner,
                          KALOConferenceData const& data);
    void onRemoveUsersFromConference(NyxSharedPtr<KALOIdentity> const& to, KALOConferenceData const& data);
    void onReceiveConferenceDecline(NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<KALOIdentity> const& from,
                                    KALOConferenceData const& data) const;
    void onReceiveConferenceMessage(NyxSharedPtr<KALOIdentity> const& to, NyxSharedPtr<KALOIdentity> const& from,
                                    KALOConferenceData const& data) const;

    void sendHostConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data);
    void sendJoinConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data);
    void sendDeclineConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data);
    void sendLeaveConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data);
    void sendInviteConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, NyxSharedPtr<NyxString const> const& invitees,
                                    KALOConferenceData const& data, NyxSharedPtr<NyxString const> const& opaque);
    void sendSayConferenceHelper(NyxSharedPtr<KALOIdentity> const& identity, KALOConferenceData const& data);

    MPCInfo* findRoom(NyxSharedPtr<NyxString const> const& room);
    MPCInfo const* findRoom(NyxSharedPtr<NyxString const> const& room) const;
    bool isOnline() const;
    bool isIgnored(NyxSharedPtr<KALOIdentity> const& identity, int ignoreListOnly) const;
    void logRooms(NyxLogLevel level, char const* label) const;
    // The room's members for a request: the joined and the invited users.
    static IdentitySet allMembers(MPCInfo const& record);

    RoomTable m_rooms;
};
