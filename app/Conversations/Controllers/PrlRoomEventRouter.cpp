/*
 * Passes room events on to the controllers and discussions they concern, and keeps no state of its
 * own between calls. Conference events look their conference up by room identity, except an
 * invitation, which asks for one to be created. Chat events go through the single chat controller,
 * which supplies the chat and the login identity. An event whose discussion is not found is
 * dropped without an error.
 */
#include "app/Conversations/Controllers/PrlRoomEventRouter.h"

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"

namespace {

PrlConferencePtr conferenceOf(PrlRoomIdentityPtr const& room)
{
    return PrlConferenceController::sharedController().conferenceWithIdentity(room);
}

PrlChatController& chats()
{
    return PrlChatController::sharedController();
}

} // namespace

PrlRoomEventRouter& PrlRoomEventRouter::shared()
{
    // Built on first use and kept until the program ends, so the pointer that install() hands out
    // stays valid.
    static PrlRoomEventRouter router;
    return router;
}

void PrlRoomEventRouter::install()
{
    PrlRoomEvents::setShared(&shared());
}

void PrlRoomEventRouter::conferenceInvitation(PrlRoomIdentityPtr const& room, PrlUserPtr const& inviter, QString const& topic,
                                              PrlUserPtr const& asIdentity)
{
    // No conference need exist yet for an invitation, so this creates one instead of calling
    // conferenceOf(). A null result drops the invitation.
    if (PrlConferencePtr const conference = PrlConferenceController::sharedController().createConferenceWithIdentity(room)) {
        conference->receiveConferenceInvitationFromUser(inviter, topic, asIdentity);
        if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared())
            windows->updateWindowTitleForDiscussion(*conference);
    }
}

void PrlRoomEventRouter::conferenceUserAdded(PrlRoomIdentityPtr const& room, PrlUserPtr const& user, bool joined)
{
    if (PrlConferencePtr const conference = conferenceOf(room))
        joined ? conference->userJoined(user) : conference->userInvited(user);
}

void PrlRoomEventRouter::conferenceUserRemoved(PrlRoomIdentityPtr const& room, PrlUserPtr const& user)
{
    if (PrlConferencePtr const conference = conferenceOf(room))
        conference->userLeft(user);
}

void PrlRoomEventRouter::conferenceDeclined(PrlRoomIdentityPtr const& room, PrlUserPtr const& user, QString const& text)
{
    PrlConferencePtr const conference = conferenceOf(room);
    if (!conference || !user)
        return;
    // A decline that carries text is first added as a remote message from the user who declined,
    // so the reason comes before the decline itself. Without text only the decline is passed on.
    if (!text.isEmpty()) {
        auto const message = PrlConferenceMessage::conferenceMessage();
        message->setSender(user);
        message->setRecipientIdentity(room);
        message->setSource(PrlDiscussionMessage::RemoteSource);
        message->setText(text);
        conference->addNewIncomingMessage(message);
    }
    conference->userDeclinedInvite(user);
}

void PrlRoomEventRouter::conferenceMessage(PrlRoomIdentityPtr const& room, PrlDiscussionMessagePtr const& message)
{
    if (PrlConferencePtr const conference = conferenceOf(room))
        conference->addNewIncomingMessage(message);
}

void PrlRoomEventRouter::chatLoggedIn(PrlUserPtr const& identity)
{
    chats().onLoginWithIdentity(identity);
}

void PrlRoomEventRouter::chatJoinConfirmed(PrlChatRoomIdentityPtr const& room, QList<PrlUserPtr> const& members)
{
    if (!room)
        return;
    // The controller hears of the join before the lookup below, so the lookup sees the state after
    // the join.
    chats().onJoinSucceded(room);
    PrlChatPtr chat = chats().chatWithRoom(room);
    // A chat is made here only while the controller lists none at all. If another chat is listed,
    // an unmatched confirmation creates nothing and its members are ignored.
    if (!chat && chats().chats().isEmpty()) {
        chat = std::make_shared<PrlChat>();
        chat->setIdentity(chats().loginIdentity());
        chat->setTargetRoomIdentity(room);
        PrlDiscussionController::sharedController().addDiscussion(chat);
        if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared())
            windows->showDiscussion(*chat);
    }
    // PrlChat::userJoined() skips null users and present participants, so a member list that
    // repeats them does not announce them again.
    if (chat)
        for (PrlUserPtr const& member : members)
            chat->userJoined(member);
}

void PrlRoomEventRouter::chatMemberJoined(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& user)
{
    if (PrlChatPtr const chat = chats().joinedChatForRoom(room))
        chat->userJoined(user);
}

void PrlRoomEventRouter::chatMemberLeft(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& user)
{
    PrlUserPtr const login = chats().loginIdentity();
    // isEqual() takes a reference, so both pointers are checked first. With no login identity the
    // event counts as another member's leaving.
    if (user && login && user->isEqual(*login)) {
        chats().onPartSucceeded(true);
        return;
    }
    if (PrlChatPtr const chat = chats().joinedChatForRoom(room))
        chat->userLeft(user);
}

void PrlRoomEventRouter::chatMessage(PrlChatRoomIdentityPtr const& room, PrlDiscussionMessagePtr const& message)
{
    if (PrlChatPtr const chat = chats().joinedChatForRoom(room))
        chat->addNewIncomingMessage(message);
}

void PrlRoomEventRouter::chatPartEnded(bool success)
{
    chats().onPartSucceeded(success);
}

void PrlRoomEventRouter::chatLogoffEnded(bool success)
{
    chats().onLogoffSucceeded(success);
}

void PrlRoomEventRouter::chatInvitationAccepted(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& identity)
{
    chats().chatWithRoom(room, identity);
}

void PrlRoomEventRouter::chatJoinFailed()
{
    // Logs off only if no chat is listed; with one listed, a failed join leaves the login as it
    // is.
    if (chats().isLoggedIn() && chats().chats().isEmpty())
        chats().logoff();
}
