#pragma once
// Finds or opens the one-to-one conversations, which it keeps in the discussion registry, and
// answers the service callbacks' questions about conversations, conferences and chat rooms: the
// callbacks' discussion objects are the discussions of the registry.

#include "app/Conversations/Model/PrlConversation.h"
#include "app/Services/PrlSessionCollaborators.h"

class PrlConversationController : public PrlConversations {
public:
    static PrlConversationController& sharedController();
    // Installs the shared controller as the callbacks' conversations.
    static void install();

    // The conversation of the identity (null: the current user) with the user, opened and shown
    // when there is none.
    PrlConversationPtr getConversationAs(PrlUserPtr identity, PrlUserPtr const& user);
    // The latest conversation with the user, of any identity; null when none.
    PrlConversationPtr latestConversationWithUser(PrlUserPtr const& user) const;
    // The local profile of the latest conversation with the user, else the current user.
    PrlUserPtr lastIdentityUsedWithBuddy(PrlUserPtr const& user) const;
    QList<PrlConversationPtr> conversations() const;
    void removeConversation(PrlConversationPtr const& conversation);

    QObject* lastConversationWithUser(PrlUserPtr const& user) override { return latestConversationWithUser(user).get(); }
    QList<QObject*> conferencesWithUser(PrlUserPtr const& user) override;
    QObject* getConversation(PrlUserPtr const& asIdentity, PrlUserPtr const& user) override
    {
        return getConversationAs(asIdentity, user).get();
    }
    PrlNotifierManager* notifierManager(QObject* conversation) override;
    QObject* existingConversation(PrlUserPtr const& asIdentity, PrlUserPtr const& user) override;
    QObject* createConference(PrlRoomIdentityPtr const& room) override;
    QObject* conference(PrlRoomIdentityPtr const& room) override;

    PrlUserPtr identity(QObject* discussion) override;
    PrlUserPtr targetUser(QObject* conversation) override;
    PrlRoomIdentityPtr targetRoomIdentity(QObject* discussion) override;
    bool isEmpty(QObject* discussion) override;
    void addNewIncomingMessage(QObject* discussion, PrlDiscussionMessagePtr const& message) override;
    void setPeerTypingStatus(QObject* conversation, bool typing) override;
    void receivedBuzz(QObject* conversation) override;
    void addFTInvitation(QObject* conversation, QString const& session, QVariantMap const& files) override;
    void receiveConferenceInvitation(QObject* conference, PrlUserPtr const& from, QString const& topic,
                                     PrlUserPtr const& asUser) override;
    void userJoined(QObject* conference, PrlUserPtr const& user) override;
    void userInvited(QObject* conference, PrlUserPtr const& user) override;
    void userLeft(QObject* conference, PrlUserPtr const& user) override;
    void userDeclinedInvite(QObject* conference, PrlUserPtr const& user) override;
    void setParticipants(QObject* chat, QList<PrlUserPtr> const& users) override;
    void setTopic(QObject* chat, QString const& topic) override;

private:
    // The conversation of the identity (null: any) with the user; null when none is open.
    PrlConversationPtr findConversation(PrlUserPtr const& identity, PrlUserPtr const& user) const;
};
