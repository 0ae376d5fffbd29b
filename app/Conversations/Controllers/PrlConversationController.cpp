#include "app/Conversations/Controllers/PrlConversationController.h"

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Users/PrlAppUser.h"

namespace {

bool sameUser(PrlUserPtr const& a, PrlUserPtr const& b)
{
    return a && b && a->isEqual(*b);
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
    for (auto conversation = all.crbegin(); conversation != all.crend(); ++conversation)
        if (sameUser((*conversation)->targetUser(), user))
            return *conversation;
    return nullptr;
}

PrlConversationPtr PrlConversationController::getConversationAs(PrlUserPtr identity, PrlUserPtr const& user)
{
    if (!user)
        return nullptr;
    if (!identity)
        identity = PrlAppUser::currentAppUser().currentUser();
    for (PrlConversationPtr const& conversation : conversations())
        if (sameUser(conversation->targetUser(), user) && (!identity || sameUser(conversation->identity(), identity)))
            return conversation;
    auto const conversation = std::make_shared<PrlConversation>();
    conversation->setIdentity(identity);
    conversation->setParticipants({user});
    PrlDiscussionController::sharedController().addDiscussion(conversation);
    if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared())
        windows->showDiscussion(*conversation);
    return conversation;
}

PrlUserPtr PrlConversationController::lastIdentityUsedWithBuddy(PrlUserPtr const& user) const
{
    PrlConversationPtr const latest = latestConversationWithUser(user);
    return latest && latest->identity() ? latest->identity() : PrlAppUser::currentAppUser().currentUser();
}

void PrlConversationController::removeConversation(PrlConversationPtr const& conversation)
{
    PrlDiscussionController::sharedController().removeDiscussion(conversation.get());
}

QList<QObject*> PrlConversationController::conferencesWithUser(PrlUserPtr const& user)
{
    QList<QObject*> found;
    for (PrlConferencePtr const& conference : PrlConferenceController::sharedController().conferencesWithUser(user))
        found.append(conference.get());
    return found;
}

PrlNotifierManager* PrlConversationController::notifierManager(QObject* conversation)
{
    auto* const discussion = qobject_cast<PrlDiscussion*>(conversation);
    return discussion ? &discussion->notifierManager() : nullptr;
}
