#pragma once
// What the discussions ask of the rest of the application: the service bridge's requests, the
// webcam engine, and the windows that come with the discussion views. Each is a small interface;
// the requests default to the shared service bridge, the others are installed by the subsystems
// that provide them (a test installs fakes) and are skipped while none is.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWidget;

#include <memory>

#include "app/Conversations/Model/PrlDiscussionMessage.h"
#include "app/Conversations/Model/PrlRoomIdentity.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "app/Users/PrlUser.h"

class PrlDiscussion;
class PrlConference;
class PrlChat;
class PrlDockIconBadge;
class PrlService;

// The service bridge's requests that discussions and their controllers send.
class PrlDiscussionRequests {
public:
    virtual ~PrlDiscussionRequests() = default;
    // The installed requests, else those of the shared service bridge.
    static PrlDiscussionRequests& shared();
    static void setShared(PrlDiscussionRequests* requests);

    // False when nothing went out (a text to a number that cannot be placed).
    virtual bool sendIM(PrlDiscussionMessage const& message) = 0;
    virtual void sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& asIdentity) = 0;
    virtual void sendVoxclip(PrlConversationMessage const& message) = 0;
    // The transfer session, or a null text when no invitation could be made.
    virtual QString sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QStringList const& files) = 0;
    virtual void sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& fileNames,
                                          QString const& sessionID) = 0;
    // Withdraws the offer, or stops the session's files on both sides once it was accepted.
    virtual void cancelFileTransfer(QString const& sessionID) = 0;

    virtual void sendConferenceMessage(PrlConferenceMessage const& message) = 0;
    virtual PrlRoomIdentityPtr hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic,
                                                      PrlUserPtr const& asIdentity) = 0;
    virtual void inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic,
                             PrlUserPtr const& asIdentity) = 0;
    // A null text joins, a text declines with it.
    virtual void sendConferenceInvitationResponse(QString const& declineText, PrlRoomIdentityPtr const& room,
                                                  PrlUserPtr const& asIdentity) = 0;
    virtual void leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& asIdentity) = 0;
    virtual PrlUserPtr inviterForConferenceRoom(PrlRoomIdentityPtr const& room) = 0;

    virtual void sendChatLogin(QString const& name, PrlUserPtr const& asIdentity) = 0;
    virtual void sendChatLogoffAsIdentity(PrlUserPtr const& identity) = 0;
    virtual void sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity) = 0;
    virtual void sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity) = 0;
    virtual void sendChatMessage(PrlChatMessage const& message) = 0;
    virtual void sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& message,
                                  PrlUserPtr const& asIdentity) = 0;
    virtual void activateProfile(PrlIdentityPtr const& profile) = 0;
    virtual void deactivateProfile(PrlIdentityPtr const& profile) = 0;
};

// The requests of a service bridge (the shared one unless given).
class PrlServiceBridgeRequests final : public PrlDiscussionRequests {
public:
    explicit PrlServiceBridgeRequests(PrlService* service = nullptr) : m_service(service) {}

    bool sendIM(PrlDiscussionMessage const& message) override;
    void sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& asIdentity) override;
    void sendVoxclip(PrlConversationMessage const& message) override;
    QString sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QStringList const& files) override;
    void sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& fileNames,
        QString const& sessionID) override;
    void cancelFileTransfer(QString const& sessionID) override;

    void sendConferenceMessage(PrlConferenceMessage const& message) override;
    PrlRoomIdentityPtr hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic,
        PrlUserPtr const& asIdentity) override;
    void inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic,
        PrlUserPtr const& asIdentity) override;
    void sendConferenceInvitationResponse(QString const& declineText, PrlRoomIdentityPtr const& room,
        PrlUserPtr const& asIdentity) override;
    void leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& asIdentity) override;
    PrlUserPtr inviterForConferenceRoom(PrlRoomIdentityPtr const& room) override;

    void sendChatLogin(QString const& name, PrlUserPtr const& asIdentity) override;
    void sendChatLogoffAsIdentity(PrlUserPtr const& identity) override;
    void sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity) override;
    void sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity) override;
    void sendChatMessage(PrlChatMessage const& message) override;
    void sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& message,
        PrlUserPtr const& asIdentity) override;
    void activateProfile(PrlIdentityPtr const& profile) override;
    void deactivateProfile(PrlIdentityPtr const& profile) override;

private:
    PrlService& service() const;
    PrlService* const m_service;
};

// The own webcam broadcast.
class PrlWebcamEngine : public PrlInstalled<PrlWebcamEngine> {
public:
    virtual ~PrlWebcamEngine() = default;
    virtual bool isBroadcasting() = 0;
    virtual bool isBroadcastStarting() = 0;
    // 0 on success.
    virtual int startBroadcastingAs(PrlUserPtr const& identity, PrlUserPtr const& invitee) = 0;
    virtual int startSharedBroadcastAs(PrlUserPtr const& identity) = 0;
    virtual void stopBroadcastingTo(PrlUserPtr const& user) = 0;
    // The user's answer to the contact's request to watch.
    virtual void broadcastSendPermission(bool grant, PrlUserPtr const& user) = 0;
    // Shows the webcam session of the pair (made when missing), after its invitation's event actions.
    virtual void viewWebcamOf(PrlUserPtr const& identity, PrlUserPtr const& peer) = 0;
};

// The conference invitation window, as the controllers fill it.
class PrlConferenceInviteWindow {
public:
    virtual ~PrlConferenceInviteWindow() = default;
    // Users already listed are not listed twice.
    virtual void addUsers(QList<PrlUserPtr> const& users) = 0;
    virtual void setTopic(QString const& topic) = 0;
    virtual void setUserProfile(PrlUserPtr const& identity) = 0;
    // Also takes the conference's topic.
    virtual void setConference(std::shared_ptr<PrlConference> const& conference) = 0;
    virtual void setChat(std::shared_ptr<PrlChat> const& chat) = 0;
    // Shows the window as a sheet on the given window, or in front as a window of its own.
    virtual void beginSheetForWindow(QWidget* window) { (void)window; }
    virtual void showWindow() {}
};

// The discussion windows, as the model reaches them.
class PrlDiscussionWindowHooks : public PrlInstalled<PrlDiscussionWindowHooks> {
public:
    virtual ~PrlDiscussionWindowHooks() = default;
    // Collects the text with which the user declines the conference, and sends the answer.
    virtual void showDeclineWindowForDiscussion(PrlDiscussion& discussion) = 0;
    // Brings the discussion's view forward, made when it has none.
    virtual void showDiscussion(PrlDiscussion& discussion) = 0;
    virtual void updateWindowTitleForDiscussion(PrlDiscussion& discussion) = 0;
    // The dock badge of unread messages; null when there is none.
    virtual PrlDockIconBadge* messagesBadge() = 0;
    // The shared stand-alone invitation window, and a new sheet-form one that the caller owns.
    virtual PrlConferenceInviteWindow* defaultInviteController() = 0;
    virtual std::unique_ptr<PrlConferenceInviteWindow> createInviteController() = 0;
};

// The application's text for the English key, its "%@" and "%d" filled with the arguments in
// order; an argument's own "%@" stays as it is.
QString PrlLocalizedFormat(QString const& english, QStringList const& arguments = {});
