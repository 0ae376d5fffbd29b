#pragma once
// The controllers of other subsystems that the sign-in road and the callback handlers reach: each
// a small interface with only what is asked of it here, installed by the subsystem that provides
// it (a test installs its own). None is installed by default; a missing one is skipped.
//
// Conversations and conferences are the discussions' QObjects.

#include <QList>
#include <QObject>
#include <QUrl>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/Users/PrlUser.h"

class PrlNotifierManager;
namespace appframe {
class Responder;
}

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

// The reactions to events the user may want to notice (sounds, attention, windows, notifiers,
// the unread count), by the user's choices. Discussions are those of PrlConversations.
class PrlEventActions : public PrlInstalled<PrlEventActions> {
public:
    virtual ~PrlEventActions() = default;
    virtual void instantMessage(std::shared_ptr<PrlConversationMessage> const& message, QObject* conversation) = 0;
    virtual void buzzConversation(QObject* conversation) = 0;
    virtual void systemMessage(PrlDiscussionMessagePtr const& message, QObject* conversation) = 0;
    // A chat room, a conference or a one-to-one conversation.
    virtual void chatMessage(PrlDiscussionMessagePtr const& message, QObject* discussion) = 0;
    virtual void chatRoomForJoin(QObject* chat) = 0;
    virtual void chatInviteForConversation(QObject* conference) = 0;
    virtual void webcamInviteForSession(QObject* session) = 0;
    virtual void fileTransferForConversation(QObject* conversation) = 0;
    // The conversation may be null.
    virtual void friendLoggedIn(PrlUserPtr const& user, QObject* conversation) = 0;
    virtual void friendLoggedOff(PrlUserPtr const& user, QObject* conversation) = 0;
    // Mail (6), calendar (7) and personals (8) alerts, and any other type.
    virtual void alert(int eventType, QUrl const& url, QString const& title, QString const& message) = 0;
    virtual void webAlert(std::shared_ptr<QObject> const& alert) = 0;
    virtual void incrementDockIconForDiscussion(QObject* discussion) = 0;
};

// The open conversations and conferences, and what the callbacks ask of a discussion (a
// conversation, a conference or a chat room). The members with a body answer nothing by default,
// for stand-ins that need only some.
class PrlConversations : public PrlInstalled<PrlConversations> {
public:
    virtual ~PrlConversations() = default;
    virtual QObject* lastConversationWithUser(PrlUserPtr const& user) = 0;
    virtual QList<QObject*> conferencesWithUser(PrlUserPtr const& user) = 0;
    // The conversation of the identity with the user, made when there is none.
    virtual QObject* getConversation(PrlUserPtr const& asIdentity, PrlUserPtr const& user) = 0;
    // The notifier queue of a discussion; null when it has none.
    virtual PrlNotifierManager* notifierManager(QObject* conversation) = 0;
    // Only an open conversation: none is made or shown.
    virtual QObject* existingConversation(PrlUserPtr const& /*asIdentity*/, PrlUserPtr const& /*user*/) { return nullptr; }
    // The conference of the room, made when there is none: only an invitation makes one.
    virtual QObject* createConference(PrlRoomIdentityPtr const& /*room*/) { return nullptr; }
    // Only a known conference: events of an unknown room are dropped.
    virtual QObject* conference(PrlRoomIdentityPtr const& /*room*/) { return nullptr; }

    // ---- a discussion
    virtual PrlUserPtr identity(QObject* /*discussion*/) { return nullptr; }
    // The peer of a one-to-one conversation; null for rooms.
    virtual PrlUserPtr targetUser(QObject* /*conversation*/) { return nullptr; }
    // The room of a conference or chat room; null for a one-to-one conversation.
    virtual PrlRoomIdentityPtr targetRoomIdentity(QObject* /*discussion*/) { return nullptr; }
    // No message yet.
    virtual bool isEmpty(QObject* /*discussion*/) { return true; }
    virtual void addNewIncomingMessage(QObject* /*discussion*/, PrlDiscussionMessagePtr const& /*message*/) {}
    virtual void setPeerTypingStatus(QObject* /*conversation*/, bool /*typing*/) {}
    // The conversation's window shows the buzz.
    virtual void receivedBuzz(QObject* /*conversation*/) {}
    // File name to size; shows the offer with Accept and Decline.
    virtual void addFTInvitation(QObject* /*conversation*/, QString const& /*session*/, QVariantMap const& /*files*/) {}
    virtual void receiveConferenceInvitation(QObject* /*conference*/, PrlUserPtr const& /*from*/, QString const& /*topic*/,
                                             PrlUserPtr const& /*asUser*/) {}
    virtual void userJoined(QObject* /*conference*/, PrlUserPtr const& /*user*/) {}
    virtual void userInvited(QObject* /*conference*/, PrlUserPtr const& /*user*/) {}
    virtual void userLeft(QObject* /*conference*/, PrlUserPtr const& /*user*/) {}
    virtual void userDeclinedInvite(QObject* /*conference*/, PrlUserPtr const& /*user*/) {}
    virtual void setParticipants(QObject* /*chat*/, QList<PrlUserPtr> const& /*users*/) {}
    virtual void setTopic(QObject* /*chat*/, QString const& /*topic*/) {}
};

// The chat controller: one chat login, at most one joined room.
class PrlChatRooms : public PrlInstalled<PrlChatRooms> {
public:
    virtual ~PrlChatRooms() = default;
    virtual QList<QObject*> chats() = 0;
    // The joined chat, moved to the room when another is joined; null (a join scheduled) when none.
    virtual QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room) = 0;
    // The joined chat only when it is in that room (or a lobby of it); never logs on, parts or
    // joins, so that a late or stray event of another room goes nowhere.
    virtual QObject* joinedChatForRoom(PrlChatRoomIdentityPtr const& room) = 0;
    virtual QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& asIdentity) = 0;
    // A new chat of the identity in the room, registered as an open discussion; null while a chat
    // is open (there is never a second).
    virtual QObject* addChat(PrlUserPtr const& identity, PrlChatRoomIdentityPtr const& room) = 0;
    virtual PrlUserPtr loginIdentity() = 0;
    virtual bool isLoggedIn() = 0;
    virtual QObject* joinedChatRoom() = 0;
    virtual void logoff() = 0;
    virtual void onJoinSucceeded(PrlChatRoomIdentityPtr const& room) = 0;
    virtual void onLoginWithIdentity(PrlUserPtr const& identity) = 0;
    virtual void onPartSucceeded(bool succeeded) = 0;
    virtual void onLogoffSucceeded(bool succeeded) = 0;
};

// The views of discussions and their windows.
class PrlDiscussionViews : public PrlInstalled<PrlDiscussionViews> {
public:
    virtual ~PrlDiscussionViews() = default;
    // Each of these makes the discussion's view when it has none.
    virtual void bringToFront(QObject* discussion) = 0;
    virtual bool hasWindowController(QObject* discussion) = 0;
    // Whether the view's window is the main window.
    virtual bool isInMainWindow(QObject* discussion) = 0;
    virtual void updateWindowTitle(QObject* discussion) = 0;
    virtual void setTextInputString(QObject* discussion, QString const& text) = 0;
    // The open panel of files to send to the conversation's user.
    virtual void promptForFileTransfer(QObject* discussion) = 0;
    // Only of an existing view: false when it is the current view of the key and main window;
    // nullopt when the discussion has no view.
    virtual std::optional<bool> shouldUpdateMessageHistory(QObject* discussion) = 0;
    // The chat view, which performs "leaveRoom:", "selectNewRoom:" and "rejoinRoom:"; null when none.
    virtual appframe::Responder* chatView(QObject* chat) = 0;
};

// The webcam sessions and manager.
class PrlWebcams : public PrlInstalled<PrlWebcams> {
public:
    virtual ~PrlWebcams() = default;
    // The session of the own identity with the peer, made when missing.
    virtual QObject* sessionAs(PrlUserPtr const& own, PrlUserPtr const& user) = 0;
    virtual PrlUserPtr targetUser(QObject* session) = 0;
    virtual bool hasPrimaryWindow(QObject* session) = 0;
    virtual void createWebcamWindowController(QObject* session) = 0;
    virtual bool primaryWindowIsMain(QObject* session) = 0;
    virtual void addWebcamInvitation(QObject* session) = 0;
    virtual void onInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& own) = 0;
};

// The file-transfer window and its items (0 unknown, 1 error, 2 connecting, 3 connected, 4 waiting
// for the user, 5 and 6 transferring, 7 cancelled, 8 complete, 9 declined). Sizes and byte counts are 64-bit
// on this side, wider than the protocol's reports.
class PrlFileTransfers : public PrlInstalled<PrlFileTransfers> {
public:
    virtual ~PrlFileTransfers() = default;
    virtual QObject* discussionForSessionID(QString const& session) = 0;
    // An unfinished item of the session and path; null when none.
    virtual QObject* resumableTransferItem(QString const& session, QString const& path) = 0;
    virtual void updateTransfer(QObject* item, unsigned int newID) = 0;
    // A new item (also shows the window): a file to receive into the destination, or to send.
    virtual void addReceivingTransfer(unsigned int id, QString const& session, QString const& destination, std::int64_t size) = 0;
    virtual void addSendingTransfer(unsigned int id, QString const& session, QString const& localPath) = 0;
    virtual QObject* transferItem(unsigned int id, QString const& session) = 0;
    virtual void setTransferStatus(QObject* item, int status) = 0;
    virtual void setBytesTransferred(QObject* item, std::int64_t bytes) = 0;
    // An offer made (`sending`: file path to size) or received (file name to size) in the
    // discussion, with the other side's display name: the rows of its files say which way they go.
    virtual void noteOffer(QString const& session, QObject* discussion, QString const& peer, bool sending,
                           QVariantMap const& files) = 0;
    // The offer or its transfer was declined (9) or cancelled (7), by the peer or on this side:
    // an offer that moved no file yet gets a row per file that says so, and what this side did
    // gets its line in the discussion.
    enum class EndedBy { Peer, ThisSide };
    virtual void offerEnded(QString const& session, int status, EndedBy by) = 0;
};

// The web alerts of the service.
class PrlWebAlerts : public PrlInstalled<PrlWebAlerts> {
public:
    virtual ~PrlWebAlerts() = default;
    // The alert of the kind made of the data; null when the data cannot be used.
    virtual std::shared_ptr<QObject> alertWithID(unsigned int kind, double receiveTime, QString const& data) = 0;
    // Keeps it and shows it as a notifier.
    virtual void addAlert(std::shared_ptr<QObject> const& alert) = 0;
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
    // The unread-mail count on the mail button.
    virtual void setMailBadgeCount(int /*count*/) {}
    // The account-registration page in the browser.
    virtual void createLoginID() {}
    // The add-friend sheet, prefilled with the user (may be null).
    virtual void addNewFriend(PrlUserPtr const& /*user*/, PrlUserPtr const& /*identity*/) {}
    // The status-message editor with a custom status of the text.
    virtual void newStatusMessage(QString const& /*text*/) {}
    virtual void doShowChatBrowser() {}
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
    // The media log at full detail, or errors only.
    virtual void setIsLogging(bool logging) = 0;
};

// The pickers and questions of requests that come from outside the program (links).
class PrlURLPrompts : public PrlInstalled<PrlURLPrompts> {
public:
    virtual ~PrlURLPrompts() = default;
    // The people picker with the title; null when cancelled or nobody was chosen.
    virtual PrlUserPtr pickUser(QString const& title) = 0;
    // The phone-number window with the title and the confirm button's title; the user of the
    // chosen number, null when cancelled.
    virtual PrlUserPtr pickPhoneNumber(QString const& title, QString const& actionTitle) = 0;
    // A question; true for the first button.
    virtual bool confirm(QString const& message, QString const& informative, QString const& yes, QString const& no) = 0;
    virtual void inform(QString const& message, QString const& informative) = 0;
};

// The call controller.
class PrlCalls : public PrlInstalled<PrlCalls> {
public:
    virtual ~PrlCalls() = default;
    // A voice call from the current own identity, or the existing one shown; made when asked.
    virtual void callWithTargetIdentity(PrlIdentityPtr const& target, bool create) = 0;
    // An incoming call of the voice service into the windows (declined when the caller is ignored).
    virtual void addIncomingCall(QVariant const& /*call*/) {}
};

// The audio devices chosen for calls.
class PrlAudioDevices : public PrlInstalled<PrlAudioDevices> {
public:
    virtual ~PrlAudioDevices() = default;
    // Hands the chosen input and output devices to the voice service.
    virtual void synchronize() = 0;
};

// Windows opened by name: the bulletin and the preference panes ("general", "alerts", "calling",
// "connection", "messaging", "personal", "privacy", "webcam").
class PrlSecondaryWindows : public PrlInstalled<PrlSecondaryWindows> {
public:
    virtual ~PrlSecondaryWindows() = default;
    virtual void showBulletinWindow() = 0;
    virtual void showPreferencesPanelForKey(QString const& key) = 0;
};
