/*
 * Keeps a conference's membership, invitations and notifiers in step with the room's events, and
 * passes the user's own actions on to PrlDiscussionRequests. A received invitation sets topic,
 * inviter and identity, then shows a notifier whose buttons lead to accepting or declining.
 * Accepting marks the user as joined, which opens the way for messages and releases the notifiers
 * queued until then. A host skips that step, being joined as soon as the inviter is set.
 */
#include "app/Conversations/Model/PrlConference.h"

#include <QTextDocument>

#include <algorithm>

#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "platform/appframe/Constants.h"

QString const PrlConference::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlConference");

namespace {

bool sameUser(PrlUserPtr const& a, PrlUserPtr const& b)
{
    // Null matches nothing, not even another null.
    return a && b && a->isEqual(*b);
}

} // namespace

PrlConference::PrlConference(PrlRoomIdentityPtr room, PrlUserPtr const& inviter) : m_targetRoomIdentity(std::move(room))
{
    // Goes through the setter so that a conference created by the local user starts out joined.
    setInviter(inviter);
}

void PrlConference::setTopic(QString const& topic)
{
    // Stored before the signals, so a slot that reads topic() gets the new text. The display name
    // is the topic here, hence the second signal.
    m_topic = topic;
    emit topicChanged();
    emit displayNameChanged();
    if (delegate())
        delegate()->conferenceSetTopic(*this, topic);
}

void PrlConference::setInviter(PrlUserPtr const& inviter)
{
    m_inviter = inviter;
    // The flag is only ever raised here: a later inviter who is someone else doesn't undo a join.
    if (inviter && inviter->isSelf())
        m_selfHasJoined = true;
}

void PrlConference::setInvitedParticipants(QList<PrlUserPtr> const& users)
{
    m_invitedParticipants.clear();
    // Drops nulls and repeats while keeping the order: A, B, A becomes A, B.
    for (PrlUserPtr const& user : users)
        if (user && std::ranges::none_of(m_invitedParticipants, [&](PrlUserPtr const& held) { return sameUser(held, user); }))
            m_invitedParticipants.append(user);
}

bool PrlConference::isParticipant(PrlUserPtr const& user) const
{
    QList<PrlUserPtr> const members = participants();
    return std::ranges::any_of(members, [&](PrlUserPtr const& member) { return sameUser(member, user); });
}

bool PrlConference::okayToSendMessage() const
{
    bool const hosting = m_inviter && m_inviter->isSelf();
    // A host alone in the room has nobody to write to and gets false; a guest who has joined gets
    // true even while the participant list is empty.
    return m_selfHasJoined && (!hosting || !participants().isEmpty());
}

void PrlConference::sendTextMessage(QTextDocument const& text)
{
    if (text.isEmpty() || !okayToSendMessage())
        return;
    auto const message = PrlConferenceMessage::conferenceMessage();
    message->setSender(identity());
    message->setRecipientIdentity(m_targetRoomIdentity);
    message->setAttributedText(text);
    // The message is complete before it goes out, and the same object is then added to this
    // discussion.
    PrlDiscussionRequests::shared().sendConferenceMessage(*message);
    addMessage(message);
}

void PrlConference::inviteUsers(QList<PrlUserPtr> const& users)
{
    QList<PrlUserPtr> invitees;
    // Only participants are left out; someone invited earlier is asked again but listed once. With
    // A invited and B taking part, inviting A, B and C sends requests to A and C and leaves A and
    // C on the list.
    for (PrlUserPtr const& user : users)
        if (user && !isParticipant(user))
            invitees.append(user);
    if (invitees.isEmpty())
        return;
    setInvitedParticipants(m_invitedParticipants + invitees);
    PrlDiscussionRequests::shared().inviteUsers(invitees, m_targetRoomIdentity, m_topic, identity());
}

void PrlConference::removeInvited(PrlUserPtr const& user)
{
    m_invitedParticipants.removeIf([&](PrlUserPtr const& held) { return sameUser(held, user); });
}

void PrlConference::addUser(PrlUserPtr const& user)
{
    if (!user)
        return;
    // The list changes before the delegate is told, so the delegate already finds the user among
    // the participants.
    setParticipants(participants() << user, false);
    if (delegate())
        delegate()->discussionDidAddParticipant(*this, user);
    removeInvited(user);
}

void PrlConference::removeUser(PrlUserPtr const& user)
{
    if (!user)
        return;
    // The delegate hears only about someone who took part, but the invitation is dropped in either
    // case, which is what userDeclinedInvite() relies on.
    if (isParticipant(user)) {
        QList<PrlUserPtr> members = participants();
        members.removeIf([&](PrlUserPtr const& member) { return sameUser(member, user); });
        setParticipants(members, false);
        if (delegate())
            delegate()->discussionDidRemoveParticipant(*this, user);
    }
    removeInvited(user);
}

void PrlConference::receiveConferenceInvitationFromUser(PrlUserPtr const& inviter, QString const& topic, PrlUserPtr const& asUser)
{
    // An identity that is already set means the conference is in use, so a further invitation
    // changes nothing.
    if (identity() || !inviter)
        return;
    setTopic(topic);
    setInviter(inviter);
    setIdentity(asUser);
    // The action names must match the keys of the actions table in the header. Having buttons,
    // this notifier is shown although the user hasn't joined yet.
    addNotifier(PrlNotifier::notifierWithFamily(
        kPrlNotifierConference, PrlLocalizedFormat(QStringLiteral("Conference Invite Received")),
        PrlLocalizedFormat(QStringLiteral("%@ has invited you to participate in a conference titled \"%@\"."), {inviter->displayName(), topic}),
        PrlLocalizedFormat(QStringLiteral("Join")), "acceptConferenceInvitation", PrlLocalizedFormat(QStringLiteral("Decline")),
        "declineConferenceInvitation", this));
}

QList<PrlUserPtr> PrlConference::members() const
{
    QList<PrlUserPtr> members = participants();
    // The participants are the others, so the user's own identity is added here.
    if (m_selfHasJoined && identity())
        members << identity();
    return members;
}

void PrlConference::acceptConferenceInvitation(appframe::Sender)
{
    PrlDiscussionRequests::shared().sendConferenceInvitationResponse({}, m_targetRoomIdentity, identity());
    m_selfHasJoined = true;
    emit participantsChanged();  // the user takes part from now on
    // The exchange empties the queue before the loop, so each notifier is shown once and the list
    // being walked can't change. The flag is already set, so a notifier arriving meanwhile is
    // shown directly instead of being queued.
    for (PrlNotifierPtr const& notifier : std::exchange(m_queuedNotifiers, {}))
        PrlDiscussion::addNotifier(notifier);
}

void PrlConference::declineConferenceInvitation(appframe::Sender)
{
    // Only opens the window; nothing is sent from here, and without window hooks nothing happens.
    if (PrlDiscussionWindowHooks* const windows = PrlDiscussionWindowHooks::shared())
        windows->showDeclineWindowForDiscussion(*this);
}

void PrlConference::userInvited(PrlUserPtr const& user)
{
    if (user && !isParticipant(user))
        setInvitedParticipants(m_invitedParticipants << user);
}

void PrlConference::announceJoined(PrlUserPtr const& user, QString const& message)
{
    // Until the local user has joined, this note waits in the queue while the participant list
    // changes at once.
    addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierContactStatus, PrlLocalizedFormat(QStringLiteral("Joined")), message));
    addUser(user);
}

void PrlConference::announceLeft(PrlUserPtr const& user, QString const& message)
{
    addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierContactStatus, PrlLocalizedFormat(QStringLiteral("Left")), message));
    removeUser(user);
}

void PrlConference::userJoined(PrlUserPtr const& user)
{
    // A repeated event for a present participant gives neither a second note nor a second entry.
    if (user && !isParticipant(user))
        announceJoined(user, PrlLocalizedFormat(QStringLiteral("%@ has joined the conference."), {user->displayName()}));
}

void PrlConference::userLeft(PrlUserPtr const& user)
{
    if (user)
        announceLeft(user, PrlLocalizedFormat(QStringLiteral("%@ has left the conference."), {user->displayName()}));
}

void PrlConference::userDeclinedInvite(PrlUserPtr const& user)
{
    if (!user)
        return;
    addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierConference,
                                                PrlLocalizedFormat(QStringLiteral("%@ has declined to join."), {user->displayName()})));
    removeUser(user);
}

void PrlConference::addNotifier(PrlNotifierPtr const& notifier)
{
    if (!notifier)
        return;
    if (m_selfHasJoined || notifier->isActionNotifier())
        PrlDiscussion::addNotifier(notifier);
    else
        m_queuedNotifiers.append(notifier);
}

void PrlConference::startBroadcastingWebcamForParticipants()
{
    PrlWebcamEngine* const engine = PrlWebcamEngine::shared();
    // Without a webcam engine this does nothing.
    if (engine && !engine->isBroadcasting() && !engine->isBroadcastStarting())
        engine->startSharedBroadcastAs(identity());
}

void PrlConference::willRemoveDiscussionFromController()
{
    // Needs both room and identity: a conference restored by decode() has no room at first, so
    // closing it then sends no leave request.
    if (m_targetRoomIdentity && identity())
        PrlDiscussionRequests::shared().leaveConferenceRoom(m_targetRoomIdentity, identity());
}

PrlConferencePtr PrlConference::decode(appframe::KeyedUnarchiver& unarchiver)
{
    auto const conference = std::make_shared<PrlConference>();
    // Null when the fields can't be read, so callers must check the result.
    return conference->decodeFields(unarchiver) ? conference : nullptr;
}
