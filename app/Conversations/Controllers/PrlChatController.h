#pragma once
// The use of chat rooms: logs the chosen identity on to and off the chat service, joins and
// leaves rooms, and keeps at most one pending room, pending login and pending logoff. There is
// at most one joined chat room; switching rooms, identities and rejoining are sequenced here.
// The join of a pending room goes out from whichever comes first: the join 2.0 seconds after the
// request (on the main run loop's clock), the login's confirmation or the end of a part.
//
// The service callbacks reach the shared controller as the installed PrlChatRooms.

#include <QList>

#include <memory>

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Services/PrlSessionCollaborators.h"

class PrlChatController {
public:
    static constexpr auto delayedJoinInterval = std::chrono::milliseconds(2000);

    // The installed controller, else the process's one.
    static PrlChatController& sharedController();
    static void setShared(PrlChatController* controller);
    // Installs the shared controller as the callbacks' chat rooms.
    static void install();
    PrlChatController() = default;
    ~PrlChatController();
    PrlChatController(PrlChatController const&) = delete;
    PrlChatController& operator=(PrlChatController const&) = delete;

    // Logs on as needed, leaves or keeps the current room and schedules the join; the joined chat,
    // or null while none is. A null identity is the chat login, else the current user.
    PrlChatPtr chatWithRoom(PrlChatRoomIdentityPtr const& room, PrlUserPtr identity, bool forceRejoin = false);
    PrlChatPtr chatWithRoom(PrlChatRoomIdentityPtr const& room) { return chatWithRoom(room, m_loginIdentity); }
    // The joined chat when it is in that room (or a lobby of it), else null; never logs on,
    // parts or joins, so late or stray room events go nowhere.
    PrlChatPtr joinedChatForRoom(PrlChatRoomIdentityPtr const& room) const;
    // Sends the join of the pending room, which stays pending.
    void delayedJoinWithIdentity(PrlUserPtr const& identity);
    // False when already logged on as the identity.
    bool loginAsIdentity(PrlUserPtr const& identity);
    void logoff();
    // Leaves chat altogether: a logoff, then again once the part has ended.
    void partChatRoom(PrlChat* chat);

    PrlChatPtr joinedChatRoom() const { return chats().value(0); }
    // The chat of a room whose first join was confirmed, with the identity, registered and shown;
    // null while a chat is open, as there is never a second.
    PrlChatPtr addChat(PrlUserPtr const& identity, PrlChatRoomIdentityPtr const& room);
    QList<PrlChatPtr> chats() const;
    void removeChat(PrlChatPtr const& chat);
    bool isLoggedIn() const { return m_loginIdentity != nullptr; }
    PrlUserPtr loginIdentity() const { return m_loginIdentity; }
    PrlUserPtr chatProfile() const { return m_chatProfile; }
    void setChatProfile(PrlUserPtr const& profile) { m_chatProfile = profile; }
    PrlChatRoomIdentityPtr queuedRoomIdentity() const { return m_queuedRoomIdentity; }
    std::unique_ptr<PrlConferenceInviteWindow> createInviteControllerForChat(PrlChatPtr const& chat);

    // The service's answers.
    void onLoginWithIdentity(PrlUserPtr const& identity);
    void onJoinSucceded(PrlChatRoomIdentityPtr const& room);
    void onPartSucceeded(bool success);
    void onLogoffSucceeded(bool success);

private:
    void sendJoin(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& identity);

    PrlUserPtr m_loginIdentity;
    PrlUserPtr m_attemptedLoginIdentity;
    PrlUserPtr m_queuedLoginIdentity;
    PrlUserPtr m_queuedLogoffIdentity;
    PrlUserPtr m_chatProfile;
    PrlChatRoomIdentityPtr m_queuedRoomIdentity;
};
