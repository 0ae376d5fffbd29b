/*
 * Turns requests for a chat room into a sequence of service calls whose answers come back later
 * through the on... methods. chatWithRoom starts it: it logs on through loginAsIdentity, readies
 * the open chat for the new room, then queues that room and a delayed join. The queued and
 * attempted members carry the intent from a request to its answer, so each handler must clear what
 * it has used up. A change of identity goes through a logoff first, and onLogoffSucceeded then
 * logs on as the queued identity. The chats themselves live in the discussion registry, not here.
 */
#include "app/Conversations/Controllers/PrlChatController.h"

#include <algorithm>

#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/UI/PrlDockIcon.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/RunLoop.h"

namespace {

// Holds the controller given to setShared, null until then; setting null again brings
// sharedController back to its own instance.
PrlChatController*& installedController()
{
    static PrlChatController* installed = nullptr;
    return installed;
}

bool sameUser(PrlUserPtr const& a, PrlUserPtr const& b)
{
    return a && b && a->isEqual(*b);
}

bool sameRoom(PrlIdentityPtr const& a, PrlIdentityPtr const& b)
{
    return a && b && a->isEqual(*b);
}

// The room that the target names, or a lobby of it ("Room:3" of "Room").
bool namesLobbyOf(PrlIdentityPtr const& room, PrlIdentityPtr const& target)
{
    // "Room:3" matches the target "Room", and so does "Room" itself. A target with a colon is
    // refused, so two lobbies can match only through sameRoom.
    return room && target && !target->userID().contains(u':') && !room->userID().isEmpty() &&
           room->userID().section(u':', 0, 0) == target->userID();
}

// The shared controller as the callbacks see it: chats as their discussion objects.
class InstalledChatRooms final : public PrlChatRooms {
public:
    // These pointers carry no ownership: the shared pointers used here end with the call, so a
    // result lasts only while something else, such as the registry, holds the chat.
    QList<QObject*> chats() override
    {
        QList<QObject*> found;
        for (PrlChatPtr const& chat : controller().chats())
            found.append(chat.get());
        return found;
    }
    QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room) override { return controller().chatWithRoom(room).get(); }
    QObject* chatWithRoom(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& asIdentity) override
    {
        return controller().chatWithRoom(room, asIdentity).get();
    }
    QObject* joinedChatForRoom(PrlChatRoomIdentityPtr const& room) override { return controller().joinedChatForRoom(room).get(); }
    QObject* addChat(PrlUserPtr const& identity, PrlChatRoomIdentityPtr const& room) override
    {
        return controller().addChat(identity, room).get();
    }
    PrlUserPtr loginIdentity() override { return controller().loginIdentity(); }
    bool isLoggedIn() override { return controller().isLoggedIn(); }
    QObject* joinedChatRoom() override { return controller().joinedChatRoom().get(); }
    void logoff() override { controller().logoff(); }
    void onJoinSucceeded(PrlChatRoomIdentityPtr const& room) override { controller().onJoinSucceded(room); }
    void onLoginWithIdentity(PrlUserPtr const& identity) override { controller().onLoginWithIdentity(identity); }
    void onPartSucceeded(bool succeeded) override { controller().onPartSucceeded(succeeded); }
    void onLogoffSucceeded(bool succeeded) override { controller().onLogoffSucceeded(succeeded); }

private:
    // Looked up again on each callback, so a controller given to setShared after install() is used
    // at once.
    static PrlChatController& controller() { return PrlChatController::sharedController(); }
};

} // namespace

void PrlChatController::install()
{
    // Static because setShared is handed its address, which must stay valid after this returns.
    static InstalledChatRooms rooms;
    PrlChatRooms::setShared(&rooms);
}

PrlChatController& PrlChatController::sharedController()
{
    if (PrlChatController* const installed = installedController())
        return *installed;
    // Kept to the end: at exit the run loop that holds its delayed joins may be gone already.
    static PrlChatController* const shared = new PrlChatController;
    return *shared;
}

void PrlChatController::setShared(PrlChatController* controller)
{
    installedController() = controller;
}

PrlChatController::~PrlChatController()
{
    // The delayed join captures a bare this, so it must not fire once the controller is gone.
    appframe::cancelPreviousPerformRequests(this);
}

QList<PrlChatPtr> PrlChatController::chats() const
{
    return PrlDiscussionController::sharedController().discussionsOfClass<PrlChat>();
}

PrlChatPtr PrlChatController::addChat(PrlUserPtr const& identity, PrlChatRoomIdentityPtr const& room)
{
    if (!room || joinedChatRoom())
        return nullptr;
    auto const chat = std::make_shared<PrlChat>();
    // Identity and room are set before the chat is registered and shown, so neither the registry
    // nor the window meets a half-filled chat.
    chat->setIdentity(identity);
    chat->setTargetRoomIdentity(room);
    PrlDiscussionController::sharedController().addDiscussion(chat);
    if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared())
        windows->showDiscussion(*chat);
    return chat;
}

void PrlChatController::removeChat(PrlChatPtr const& chat)
{
    PrlDiscussionController::sharedController().removeDiscussion(chat.get());
}

PrlChatPtr PrlChatController::joinedChatForRoom(PrlChatRoomIdentityPtr const& room) const
{
    PrlChatPtr const chat = joinedChatRoom();
    PrlIdentityPtr const target = chat ? chat->targetRoomIdentity() : nullptr;
    // A chat in "Room:3" answers for "Room", but a chat in "Room" does not answer for "Room:3"
    // through the lobby test. With no chat or no target both tests fail and the result is null.
    return sameRoom(target, room) || namesLobbyOf(target, room) ? chat : nullptr;
}

PrlChatPtr PrlChatController::chatWithRoom(PrlChatRoomIdentityPtr const& room, PrlUserPtr identity, bool forceRejoin)
{
    if (!room)
        return nullptr;
    PrlChatPtr const chat = joinedChatRoom();
    if (!identity)
        identity = PrlAppUser::currentAppUser().currentUser();
    // Must come before the part below: when the identity changes while a chat is open, this
    // already logs off and clears m_loginIdentity, so isLoggedIn() is false there and no separate
    // part is sent.
    loginAsIdentity(identity);
    if (chat) {
        PrlIdentityPtr const target = chat->targetRoomIdentity();
        // The lobby test runs the other way round from joinedChatForRoom: asking for "Room:3"
        // while the chat targets "Room" counts as the same room. The chat then takes "Room:3" as
        // its target but is neither left nor cleared, unless a rejoin is forced.
        bool const same = sameRoom(target, room) || namesLobbyOf(room, target);
        if ((!same || forceRejoin) && isLoggedIn() && chat->chatRoomIdentity())
            PrlDiscussionRequests::shared().sendPartFromChatRoom(*chat->chatRoomIdentity(), m_loginIdentity);
        if (!sameUser(chat->identity(), identity))
            chat->setIdentity(identity);
        if (!sameRoom(target, room))
            chat->setTargetRoomIdentity(room);
        PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared();
        if (windows)
            windows->updateWindowTitleForDiscussion(*chat);
        if (same && !forceRejoin)
            return chat;
        // The count is read before clearDiscussion(), so the badge gives up what this chat held.
        if (PrlDockIconBadge* const badge = windows ? windows->messagesBadge() : nullptr)
            badge->decrementBy(chat->objectCount());
        chat->clearDiscussion();
    }
    m_queuedRoomIdentity = room;
    // A second request within the 2000 ms replaces the first one's join, so only the latest is
    // left waiting. The name must be the same in both calls for the cancel to find it. The lambda
    // captures the identity but not the room, which is read from m_queuedRoomIdentity when it
    // runs; if an answer has cleared that by then, nothing is sent.
    appframe::cancelPreviousPerformRequests(this, QStringLiteral("delayedJoinWithIdentity:"));
    appframe::performAfterDelay(this, QStringLiteral("delayedJoinWithIdentity:"), delayedJoinInterval,
                                [this, identity] { delayedJoinWithIdentity(identity); });
    return chat;
}

void PrlChatController::delayedJoinWithIdentity(PrlUserPtr const& identity)
{
    if (m_queuedRoomIdentity)
        sendJoin(m_queuedRoomIdentity, identity);
}

void PrlChatController::sendJoin(PrlChatRoomIdentityPtr const& room, PrlUserPtr const& identity)
{
    PrlDiscussionRequests::shared().sendJoinChatRoom(*room, identity);
}

bool PrlChatController::loginAsIdentity(PrlUserPtr const& identity)
{
    // A null identity is answered with false too, and changes nothing.
    if (!identity || sameUser(m_loginIdentity, identity))
        return false;
    if (m_loginIdentity) {
        // The service holds one login at a time here, so the new identity waits until
        // onLogoffSucceeded takes it up. The result is true although no login has been sent yet.
        m_queuedLoginIdentity = identity;
        if (PrlChatPtr const chat = joinedChatRoom())
            partChatRoom(chat.get());
        return true;
    }
    QList<PrlUserPtr> const active = PrlAppUser::currentAppUser().activeProfiles();
    if (std::ranges::none_of(active, [&](PrlUserPtr const& profile) { return sameUser(profile, identity); })) {
        PrlDiscussionRequests::shared().activateProfile(identity->identity());
        // Remembered only when the profile was activated here, so that logoff() can deactivate it
        // again; one that was already active is not recorded.
        m_chatProfile = identity;
    }
    m_attemptedLoginIdentity = identity;
    PrlDiscussionRequests::shared().sendChatLogin(identity->userID(), identity);
    return true;
}

void PrlChatController::logoff()
{
    // The exchange empties the member before the request goes out, so isLoggedIn() is false
    // without waiting for the answer, and a repeated logoff() sends nothing.
    if (m_loginIdentity)
        PrlDiscussionRequests::shared().sendChatLogoffAsIdentity(std::exchange(m_loginIdentity, nullptr));
    if (m_chatProfile)
        PrlDiscussionRequests::shared().deactivateProfile(std::exchange(m_chatProfile, nullptr)->identity());
}

void PrlChatController::partChatRoom(PrlChat*)
{
    // Noted before logoff(), which clears m_loginIdentity.
    m_queuedLogoffIdentity = m_loginIdentity;
    logoff();
}

std::unique_ptr<PrlConferenceInviteWindow> PrlChatController::createInviteControllerForChat(PrlChatPtr const& chat)
{
    PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared();
    std::unique_ptr<PrlConferenceInviteWindow> window = windows ? windows->createInviteController() : nullptr;
    if (window)
        window->setChat(chat);
    return window;
}

void PrlChatController::onLoginWithIdentity(PrlUserPtr const& identity)
{
    if (!identity)
        return;
    // Set before the join below, which is sent under this identity. Taking the queued room out at
    // the same time leaves a delayed join that is still waiting with nothing to send.
    m_loginIdentity = identity;
    m_attemptedLoginIdentity.reset();
    if (m_queuedRoomIdentity)
        sendJoin(std::exchange(m_queuedRoomIdentity, nullptr), m_loginIdentity);
}

void PrlChatController::onJoinSucceded(PrlChatRoomIdentityPtr const&)
{
    m_queuedRoomIdentity.reset();
    // A confirmed join also proves the login, so the attempted identity is taken over when the
    // login's own answer has not arrived.
    if (!m_loginIdentity && m_attemptedLoginIdentity)
        m_loginIdentity = std::exchange(m_attemptedLoginIdentity, nullptr);
}

void PrlChatController::onPartSucceeded(bool success)
{
    if (!success)
        return;
    // Set by partChatRoom. The return leaves a queued room in place for the login that may follow.
    if (m_queuedLogoffIdentity) {
        logoff();
        m_queuedLogoffIdentity.reset();
        return;
    }
    if (!m_queuedRoomIdentity)
        return;
    PrlChatPtr const chat = joinedChatRoom();
    PrlChatRoomIdentityPtr const room = std::exchange(m_queuedRoomIdentity, nullptr);
    if (!chat || !sameRoom(chat->targetRoomIdentity(), room))
        sendJoin(room, m_loginIdentity);
}

void PrlChatController::onLogoffSucceeded(bool success)
{
    // The queue is emptied before the call, as loginAsIdentity may fill it again. After a failed
    // logoff the identity stays queued.
    if (success && m_queuedLoginIdentity)
        loginAsIdentity(std::exchange(m_queuedLoginIdentity, nullptr));
}
