/*
 * Opens and finds one-to-one conversations and passes service events on to the discussion they
 * concern. The callbacks hand in plain QObject pointers, which the small cast helpers turn into a
 * discussion, conversation or conference; an object of the wrong kind, or null, makes the event do
 * nothing and a query give its empty answer. Conference lookups are handed to
 * PrlConferenceController. This class has no list of its own, so what it finds depends on what the
 * registry holds at that moment.
 */
#include "app/Conversations/Controllers/PrlConversationController.h"

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Users/PrlAppUser.h"

namespace {

// Two null users do not count as the same, so a conversation without a target never matches a
// missing user.
bool sameUser(PrlUserPtr const& a, PrlUserPtr const& b)
{
    return a && b && a->isEqual(*b);
}

// qobject_cast gives null both for a null pointer and for an object of another class, so callers
// need just one test.
PrlDiscussion* discussionOf(QObject* object) { return qobject_cast<PrlDiscussion*>(object); }
PrlConversation* conversationOf(QObject* object) { return qobject_cast<PrlConversation*>(object); }
// A conference or a chat room.
PrlConference* conferenceOf(QObject* object) { return qobject_cast<PrlConference*>(object); }

// A member's event on a conference or chat room.
void memberEvent(QObject* discussion, PrlUserPtr const& user, void (PrlConference::*event)(PrlUserPtr const&))
{
    // Covers the four member events in one place: the caller picks the method by member pointer,
    // and an event without a user is dropped.
    if (PrlConference* const found = conferenceOf(discussion); found && user)
        (found->*event)(user);
}

} // namespace

PrlConversationController& PrlConversationController::sharedController()
{
    static PrlConversationController shared;
    return shared;
}

void PrlConversationController::install()
{
    PrlConversations::setShared(&sharedController());
}

QList<PrlConversationPtr> PrlConversationController::conversations() const
{
    return PrlDiscussionController::sharedController().discussionsOfClass<PrlConversation>();
}

PrlConversationPtr PrlConversationController::latestConversationWithUser(PrlUserPtr const& user) const
{
    QList<PrlConversationPtr> const all = conversations();
    // Walks backwards, so the last match in the registry's order wins. With the user's
    // conversations at positions 0 and 2, the one at 2 is returned, whereas findConversation would
    // meet the one at 0 first.
    for (auto conversation = all.crbegin(); conversation != all.crend(); ++conversation)
        if (sameUser((*conversation)->targetUser(), user))
            return *conversation;
    return nullptr;
}

PrlConversationPtr PrlConversationController::getConversationAs(PrlUserPtr identity, PrlUserPtr const& user)
{
    if (!user)
        return nullptr;
    // With no current user either, the identity stays null, and the search below then accepts a
    // conversation of any identity.
    if (!identity)
        identity = PrlAppUser::currentAppUser().currentUser();
    // An open conversation is returned as it is, without being shown again; only a new one goes to
    // the window hooks.
    if (PrlConversationPtr const open = findConversation(identity, user))
        return open;
    auto const conversation = std::make_shared<PrlConversation>();
    // Identity and participant are set before registration, so the registry and the window receive
    // a complete conversation.
    conversation->setIdentity(identity);
    conversation->setParticipants({user});
    PrlDiscussionController::sharedController().addDiscussion(conversation);
    if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared())
        windows->showDiscussion(*conversation);
    return conversation;
}

PrlConversationPtr PrlConversationController::findConversation(PrlUserPtr const& identity, PrlUserPtr const& user) const
{
    for (PrlConversationPtr const& conversation : conversations())
        if (sameUser(conversation->targetUser(), user) && (!identity || sameUser(conversation->identity(), identity)))
            return conversation;
    return nullptr;
}

PrlUserPtr PrlConversationController::lastIdentityUsedWithBuddy(PrlUserPtr const& user) const
{
    PrlConversationPtr const latest = latestConversationWithUser(user);
    // The current user stands in both when there is no conversation and when the latest one has no
    // identity; the result is null if there is no current user.
    return latest && latest->identity() ? latest->identity() : PrlAppUser::currentAppUser().currentUser();
}

void PrlConversationController::removeConversation(PrlConversationPtr const& conversation)
{
    PrlDiscussionController::sharedController().removeDiscussion(conversation.get());
}

QList<QObject*> PrlConversationController::conferencesWithUser(PrlUserPtr const& user)
{
    QList<QObject*> found;
    // The shared pointers last only for this loop, so the returned pointers are good only while
    // the registry or another holder keeps the conferences.
    for (PrlConferencePtr const& conference : PrlConferenceController::sharedController().conferencesWithUser(user))
        found.append(conference.get());
    return found;
}

PrlNotifierManager* PrlConversationController::notifierManager(QObject* conversation)
{
    PrlDiscussion* const discussion = discussionOf(conversation);
    // The address of what the discussion gives out by reference; no ownership passes to the
    // caller.
    return discussion ? &discussion->notifierManager() : nullptr;
}

QObject* PrlConversationController::existingConversation(PrlUserPtr const& asIdentity, PrlUserPtr const& user)
{
    // The same default identity as getConversationAs, but this lookup never opens a conversation,
    // so callers can ask without side effects.
    PrlUserPtr const identity = asIdentity ? asIdentity : PrlAppUser::currentAppUser().currentUser();
    return user ? findConversation(identity, user).get() : nullptr;
}

QObject* PrlConversationController::createConference(PrlRoomIdentityPtr const& room)
{
    // Registers a conference when the room has none, and that registration is what keeps the
    // object alive once the temporary shared pointer is gone. Use conference() to look without
    // creating.
    return PrlConferenceController::sharedController().createConferenceWithIdentity(room).get();
}

QObject* PrlConversationController::conference(PrlRoomIdentityPtr const& room)
{
    return PrlConferenceController::sharedController().conferenceWithIdentity(room).get();
}

PrlUserPtr PrlConversationController::identity(QObject* discussion)
{
    PrlDiscussion* const found = discussionOf(discussion);
    return found ? found->identity() : nullptr;
}

PrlUserPtr PrlConversationController::targetUser(QObject* conversation)
{
    PrlConversation* const found = conversationOf(conversation);
    return found ? found->targetUser() : nullptr;
}

PrlRoomIdentityPtr PrlConversationController::targetRoomIdentity(QObject* discussion)
{
    PrlConference* const found = conferenceOf(discussion);
    // A one-to-one conversation is not a PrlConference and so gives null.
    return found ? found->targetRoomIdentity() : nullptr;
}

bool PrlConversationController::isEmpty(QObject* discussion)
{
    PrlDiscussion* const found = discussionOf(discussion);
    // Something that is not a discussion counts as empty, so a caller need not test for null
    // first.
    return !found || found->isEmpty();
}

void PrlConversationController::addNewIncomingMessage(QObject* discussion, PrlDiscussionMessagePtr const& message)
{
    if (PrlDiscussion* const found = discussionOf(discussion))
        found->addNewIncomingMessage(message);
}

void PrlConversationController::setPeerTypingStatus(QObject* conversation, bool typing)
{
    // Typing, buzz and file invitations apply to one-to-one conversations alone; for a conference
    // or chat room the cast fails and the event is ignored.
    if (PrlConversation* const found = conversationOf(conversation))
        found->setRemoteUserIsTyping(typing);
}

void PrlConversationController::receivedBuzz(QObject* conversation)
{
    if (PrlConversation* const found = conversationOf(conversation))
        found->receivedBuzz();
}

void PrlConversationController::addFTInvitation(QObject* conversation, QString const& session, QVariantMap const& files)
{
    if (PrlConversation* const found = conversationOf(conversation))
        found->addFTInvitation(session, files);
}

void PrlConversationController::receiveConferenceInvitation(QObject* conference, PrlUserPtr const& from, QString const& topic,
                                                            PrlUserPtr const& asUser)
{
    // Unlike the member events below, this does not test the user: a null sender is passed on to
    // the conference.
    if (PrlConference* const found = conferenceOf(conference))
        found->receiveConferenceInvitationFromUser(from, topic, asUser);
}

void PrlConversationController::userJoined(QObject* conference, PrlUserPtr const& user)
{
    memberEvent(conference, user, &PrlConference::userJoined);
}

void PrlConversationController::userInvited(QObject* conference, PrlUserPtr const& user)
{
    memberEvent(conference, user, &PrlConference::userInvited);
}

void PrlConversationController::userLeft(QObject* conference, PrlUserPtr const& user)
{
    memberEvent(conference, user, &PrlConference::userLeft);
}

void PrlConversationController::userDeclinedInvite(QObject* conference, PrlUserPtr const& user)
{
    memberEvent(conference, user, &PrlConference::userDeclinedInvite);
}

void PrlConversationController::setParticipants(QObject* chat, QList<PrlUserPtr> const& users)
{
    // Works on any discussion, while setTopic below needs a conference or chat room.
    if (PrlDiscussion* const found = discussionOf(chat))
        found->setParticipants(users);
}

void PrlConversationController::setTopic(QObject* chat, QString const& topic)
{
    if (PrlConference* const found = conferenceOf(chat))
        found->setTopic(topic);
}
