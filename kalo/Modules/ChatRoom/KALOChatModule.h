#pragma once
// The service's public chat rooms: logging one identity in to chat and out, joining, leaving,
// saying lines, inviting, following a user into his room and creating rooms, with a table of the
// rooms joined that every request and received line is checked against. While an identity is
// logged in to chat a ping goes out at most once an hour, driven by a timer on the foundation's
// timer thread whose ticks arrive on the main run loop.

#include "kalo/Records/KALOIdentity.h"
#include "kalo/Records/KALOInstantMessage.h"
#include "kalo/Service/KALOModule.h"
#include "nyx/Events/NyxTimer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

// The kind of a chat line; passed through as the server gives it.
using KALO_ChatMessageType = int;

// The code of the ping timer's events.
extern char const KALO_CHAT_PING_TIMER[];

class KALOChatObserver : public virtual NyxObject {
public:
    virtual void onChatMessage(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<NyxString> room, NyxSharedPtr<NyxString> text,
                               KALO_ChatMessageType type) = 0;
    virtual void onChatLoginConfirm(NyxSharedPtr<KALOIdentity> identity) = 0;
    virtual void onChatLoginError(int error) = 0;
    virtual void onChatLogoffConfirm(NyxSharedPtr<KALOIdentity> identity) = 0;
    virtual void onChatLogoffError(int error) = 0;
    // The own identity left the room, or the room ended with the connection.
    virtual void onChatPartConfirm(NyxSharedPtr<NyxString> room) = 0;
    virtual void onChatPartError(int error) = 0;
    virtual void onChatPart(NyxSharedPtr<KALOIdentity> user, NyxSharedPtr<NyxString> room) = 0;
    virtual void onChatInviteReceive(NyxSharedPtr<KALOIdentity> inviter, NyxSharedPtr<KALOIdentity> invitee,
                                     NyxSharedPtr<NyxString> room, unsigned int spaceID, NyxSharedPtr<NyxString> text) = 0;
    // The identity is always null.
    virtual void onChatInviteConfirm(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room,
                                     unsigned int spaceID) = 0;
    virtual void onChatInviteError(int error) = 0;
    // The record stays the module's: later joins and parts change its members.
    virtual void onChatJoinConfirm(NyxSharedPtr<KALOChatData> room) = 0;
    // similarRoom may be null.
    virtual void onChatJoinError(int error, NyxSharedPtr<NyxString> similarRoom) = 0;
    // The room's fields with the one user who joined.
    virtual void onChatJoin(NyxSharedPtr<KALOChatData> room) = 0;
    // The server could not take the user to the target's room.
    virtual void onChatGotoError(int error) = 0;
    // A line the user said was refused.
    virtual void onChatMessageError(int error) = 0;
};

class KALOChatModule : public KALOModuleWithObserver<KALOChatObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.chat";
    static constexpr double s_tickSeconds = 5.0;
    static constexpr unsigned int s_pingSeconds = 3600;
    // The server's room lists are bounded here.
    static constexpr std::size_t s_maxRooms = 64;
    static constexpr std::size_t s_maxMembers = 1000;

    KALOChatModule();
    ~KALOChatModule() override;

    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    void processEvent(NyxSharedPtr<NyxEvent> event) override;
    void onConnectionStateChanged(KALO_ConnectionState state) override;

    void sendChatLogin(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> chatName);
    void sendChatLogoff(NyxSharedPtr<KALOIdentity> identity);
    void sendChatJoin(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room, unsigned int spaceID, int webcam);
    void sendChatPart(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room);
    void sendChatMessage(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room, NyxSharedPtr<NyxString> text,
                         KALO_ChatMessageType type);
    void sendChatInvite(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOIdentity> invitee,
                        NyxSharedPtr<NyxString> room, unsigned int spaceID, NyxSharedPtr<NyxString> text);
    void sendChatGoto(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<KALOIdentity> target);
    // topic may be null: then no topic is sent.
    void sendChatRoomCreate(NyxSharedPtr<KALOIdentity> identity, NyxSharedPtr<NyxString> room, unsigned int categoryID,
                            unsigned int spaceID, NyxSharedPtr<NyxString> topic, int allowVoice, int inviteOnly, int secret);
    void sendChatPing();

    // The room joined under that name; null when not joined.
    NyxSharedPtr<KALOChatData> room(NyxSharedPtr<NyxString const> const& name) const;
    NyxSharedPtr<KALOIdentity> chatLoginIdentity() const { return m_chatIdentity; }

private:
    using RoomTable = std::map<NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOChatData>, NyxString::less>;

    void handleReceiveChatLogin(KALOMessage const& message);
    void handleReceiveChatLogoff(KALOMessage const& message);
    void handleReceiveChatJoin(KALOMessage const& message);
    void handleReceiveChatPart(KALOMessage const& message);
    void handleReceiveChatMessage(KALOMessage const& message) const;
    void handleReceiveChatInvite(KALOMessage const& message) const;
    void handleReceiveChatError(KALOMessage const& message) const;

    // A new request opened with the acting identity's name; null without a service.
    NyxSharedPtr<KALOMessage> request(unsigned int code, NyxSharedPtr<KALOIdentity> const& identity) const;
    void send(NyxSharedPtr<KALOMessage> const& message) const;
    bool isJoined(NyxSharedPtr<NyxString const> const& room) const;
    bool isIgnored(NyxSharedPtr<KALOIdentity> const& identity) const;
    // Whether a first-join confirmation answers a join, goto or creation of ours.
    bool takePendingJoin(NyxSharedPtr<NyxString const> const& room);
    void startPings();
    void stopPings();
    // Empties the room table, telling the observers when asked to.
    void forgetRooms(bool tell);

    RoomTable m_rooms;
    std::set<NyxSharedPtr<NyxString const>, NyxString::less> m_pendingJoins;
    unsigned int m_pendingGotos = 0;
    NyxSharedPtr<KALOIdentity> m_chatIdentity;
    std::uint32_t m_pingInterval;
    std::uint32_t m_lastPing;
    NyxSharedPtr<NyxTimer> m_pingTimer;
};
