#pragma once
// The controllers of other subsystems that the sign-in road and the callback handlers reach: each
// a small interface with only what is asked of it here, installed by the subsystem that provides
// it (a test installs its own). None is installed by default; a missing one is skipped.
//
// Conversations and conferences are the discussions' QObjects.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/Users/PrlUser.h"

class PrlNotifierManager;

// Holds one installed instance of an interface; not owned.
template <class Interface>
class PrlInstalled {
public:
    static Interface* shared() { return instance(); }
    static void setShared(Interface* installed) { instance() = installed; }

private:
    static Interface*& instance()
    {
        static Interface* installed = nullptr;
        return installed;
    }
};

// The event actions of contacts signing in and out (sounds, alerts, bubbles).
class PrlEventActions : public PrlInstalled<PrlEventActions> {
public:
    virtual ~PrlEventActions() = default;
    // The conversation may be null.
    virtual void friendLoggedIn(PrlUserPtr const& user, QObject* conversation) = 0;
    virtual void friendLoggedOff(PrlUserPtr const& user, QObject* conversation) = 0;
};

// The open conversations and conferences.
class PrlConversations : public PrlInstalled<PrlConversations> {
public:
    virtual ~PrlConversations() = default;
    virtual QObject* lastConversationWithUser(PrlUserPtr const& user) = 0;
    virtual QList<QObject*> conferencesWithUser(PrlUserPtr const& user) = 0;
    // The conversation of the identity with the user, made when there is none.
    virtual QObject* getConversation(PrlUserPtr const& asIdentity, PrlUserPtr const& user) = 0;
    // The notifier queue of a conversation; null when it has none.
    virtual PrlNotifierManager* notifierManager(QObject* conversation) = 0;
};

// The conferences and the chat room, as the room callbacks reach them.
class PrlRoomEvents : public PrlInstalled<PrlRoomEvents> {
public:
    virtual ~PrlRoomEvents() = default;
    // Conferences: events for a room without conference are dropped, but an invitation makes one.
    virtual void conferenceInvitation(PrlRoomIdentityPtr const& room, PrlUserPtr const& inviter, QString const& topic,
                                      PrlUserPtr const& asIdentity) = 0;
    // Joined, or only invited by another member.
    virtual void conferenceUserAdded(PrlRoomIdentityPtr const& room, PrlUserPtr const& user, bool joined) = 0;
    virtual void conferenceUserRemoved(PrlRoomIdentityPtr const& room, PrlUserPtr const& user) = 0;
    virtual void conferenceDeclined(PrlRoomIdentityPtr const& room, PrlUserPtr const& user, QString const& text) = 0;
    virtual void conferenceMessage(PrlRoomIdentityPtr const& room, PrlDiscussionMessagePtr const& message) = 0;
    // Chat rooms: events for any room but the joined chat's are dropped.
    virtual void chatLoggedIn(PrlUserPtr const& identity) = 0;
    // The account's own join of the room, with the members in it.
    virtual void chatJoinConfirmed(PrlChatRoomIdentityPtr const& room, QList<PrlUserPtr> const& members) = 0;
    virtual void chatMemberJoined(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& user) = 0;
    virtual void chatMemberLeft(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& user) = 0;
    virtual void chatMessage(PrlChatRoomIdentityPtr const& room, PrlDiscussionMessagePtr const& message) = 0;
    virtual void chatPartEnded(bool success) = 0;
    virtual void chatLogoffEnded(bool success) = 0;
    virtual void chatInvitationAccepted(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& identity) = 0;
    // Logs off chat when logged on without a chat.
    virtual void chatJoinFailed() = 0;
};

// The friend list window: its sign-in pane's password field and its add-request sheet.
class PrlFriendListWindow : public PrlInstalled<PrlFriendListWindow> {
public:
    virtual ~PrlFriendListWindow() = default;
    virtual QString password() = 0;
    // The pane forgets the typed password and shows the saved-token placeholder.
    virtual void clearPassword() = 0;
    virtual void addRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const& message,
                                    QString const& nickname, QString const& lastname) = 0;
};

// The server address book.
class PrlAddressBookSync : public PrlInstalled<PrlAddressBookSync> {
public:
    virtual ~PrlAddressBookSync() = default;
    virtual void addNewBuddyWithUser(PrlUserPtr const& user) = 0;
};

// What the voice service reports of its account.
struct PrlVoiceAccount {
    QVariant account;  // the voice service's own record, kept on the signed-in account
    float balance = 0;
    QString balanceString;
    QStringList phoneNumbers;
};

// The voice service's controller, and the controllers of its web settings.
class PrlMediaSession : public PrlInstalled<PrlMediaSession> {
public:
    virtual ~PrlMediaSession() = default;
    // Starts the voice sign-in with "username".
    virtual void setLoginCredentials(QVariantMap const& credentials) = 0;
    // Signs the voice service out and destroys its instance.
    virtual void shutdown() = 0;
    // The call-forwarding, then the voicemail settings, fetched anew.
    virtual void refreshSettingsFromServer() = 0;
};
