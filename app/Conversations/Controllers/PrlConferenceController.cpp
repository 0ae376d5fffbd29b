/*
 * Looks up and creates conferences in the discussion registry and fills invitation windows
 * obtained from the window hooks. Creation goes through createConferenceWithIdentity, which
 * searches by room first, so one room does not get a second model. The invitation methods return
 * null when no hooks are installed, and callers must be ready for that.
 */
#include "app/Conversations/Controllers/PrlConferenceController.h"

#include <algorithm>

#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Users/PrlAppUser.h"

PrlConferenceController& PrlConferenceController::sharedController()
{
    static PrlConferenceController shared;
    return shared;
}

QString PrlConferenceController::defaultTopic()
{
    // Without a current user the name is left empty, so the topic reads "'s conference…" rather
    // than failing.
    PrlUserPtr const user = PrlAppUser::currentAppUser().currentUser();
    return PrlLocalizedFormat(QStringLiteral("%@'s conference\u2026"), {user ? user->displayName() : QString()});
}

PrlConferenceInviteWindow* PrlConferenceController::inviteUsersToNewConference(QList<PrlUserPtr> const& users,
                                                                               QString const& topic, PrlUserPtr const& identity)
{
    PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared();
    PrlConferenceInviteWindow* const window = windows ? windows->defaultInviteController() : nullptr;
    if (!window)
        return nullptr;
    // This window is shared between calls, so the topic and profile are set each time, even when
    // the caller gave none: an empty topic becomes defaultTopic() and a null identity the current
    // user.
    window->addUsers(users);
    window->setTopic(topic.isEmpty() ? defaultTopic() : topic);
    window->setUserProfile(identity ? identity : PrlAppUser::currentAppUser().currentUser());
    // Shown last, once it is filled; unlike the two create methods below, this one puts the window
    // on screen itself.
    window->showWindow();
    return window;
}

std::unique_ptr<PrlConferenceInviteWindow> PrlConferenceController::createInviteControllerForNewConferenceWithUsers(
    QList<PrlUserPtr> const& users)
{
    PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared();
    std::unique_ptr<PrlConferenceInviteWindow> window = windows ? windows->createInviteController() : nullptr;
    // The caller owns this window and has to show it. There is no choice of topic or identity
    // here: both come from the current user.
    if (window) {
        window->addUsers(users);
        window->setTopic(defaultTopic());
        window->setUserProfile(PrlAppUser::currentAppUser().currentUser());
    }
    return window;
}

std::unique_ptr<PrlConferenceInviteWindow> PrlConferenceController::createInviteControllerForConference(PrlConferencePtr const& conference)
{
    PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared();
    std::unique_ptr<PrlConferenceInviteWindow> window = windows ? windows->createInviteController() : nullptr;
    if (window) {
        // No users or topic are set, since the conference already exists and is handed over whole.
        window->setConference(conference);
        window->setUserProfile(PrlAppUser::currentAppUser().currentUser());
    }
    return window;
}

PrlConferencePtr PrlConferenceController::createConferenceByInvitingUsers(QList<PrlUserPtr> const& users, QString const& topic,
                                                                          PrlUserPtr const& identity)
{
    // The service has to supply the room first; when it gives none, nothing is registered.
    PrlRoomIdentityPtr const room = PrlDiscussionRequests::shared().hostConferenceForUsers(users, topic, identity);
    if (!room)
        return nullptr;
    // Cannot be null, because the room was checked above. It may be a conference already
    // registered for that room, in which case the setters below overwrite its details.
    PrlConferencePtr const conference = createConferenceWithIdentity(room);
    // Replaces the inviter that the constructor got from the service. Identity and topic are taken
    // as given, so a null identity or an empty topic gets no default here, unlike in the
    // invitation window.
    conference->setInviter(identity);
    conference->setIdentity(identity);
    conference->setTopic(topic);
    conference->setInvitedParticipants(users);
    return conference;
}

PrlConferencePtr PrlConferenceController::createConferenceWithIdentity(PrlRoomIdentityPtr const& room)
{
    if (!room)
        return nullptr;
    // Makes repeated calls for one room return the same object, for instance when several service
    // events name it.
    if (PrlConferencePtr const known = conferenceWithIdentity(room))
        return known;
    auto const conference = std::make_shared<PrlConference>(room, PrlDiscussionRequests::shared().inviterForConferenceRoom(room));
    PrlDiscussionController::sharedController().addDiscussion(conference);
    return conference;
}

PrlConferencePtr PrlConferenceController::conferenceWithIdentity(PrlIdentityPtr const& room) const
{
    for (PrlConferencePtr const& conference : conferences())
        if (room && conference->targetRoomIdentity() && conference->targetRoomIdentity()->isEqual(*room))
            return conference;
    return nullptr;
}

void PrlConferenceController::removeConference(PrlConferencePtr const& conference)
{
    PrlDiscussionController::sharedController().removeDiscussion(conference.get());
}

QList<PrlConferencePtr> PrlConferenceController::conferences() const
{
    return PrlDiscussionController::sharedController().discussionsOfClass<PrlConference>();
}

QList<PrlConferencePtr> PrlConferenceController::conferencesWithUser(PrlUserPtr const& user) const
{
    QList<PrlConferencePtr> found;
    for (PrlConferencePtr const& conference : conferences()) {
        QList<PrlUserPtr> const members = conference->participants();
        // Stops at the first match, so a conference is listed once even if the user appears twice
        // among its members. A null user gives an empty list.
        if (user && std::ranges::any_of(members, [&](PrlUserPtr const& member) { return member && member->isEqual(*user); }))
            found.append(conference);
    }
    return found;
}
