#pragma once
// Finds or opens the one-to-one conversations, which it keeps in the discussion registry, and
// answers the service callbacks' questions about conversations and conferences.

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
};
