/*
 * Narrows the general discussion to a single peer: the target user is looked up afresh for each
 * operation, and nothing is sent when there is none. Outgoing buzzes and voxclips are built as
 * messages, handed to the request service and then added to the history, which buzzedRecently
 * reads to hold back the next buzz. An incoming message clears the peer's typing state before the
 * base class records it. Webcam requests are shown as notifiers whose two buttons come back
 * through the action table to one common answer method.
 */
#include "app/Conversations/Model/PrlConversation.h"

#include <utility>

#include <QDateTime>

#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "platform/appframe/Constants.h"

QString const PrlConversation::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlConversation");

QString PrlConversation::displayName() const
{
    PrlUserPtr const target = targetUser();
    return target ? PrlPhoneNumberHelpers::displayName(*target) : QString();
}

void PrlConversation::setLocalUserIsTyping(bool typing)
{
    if (typing == m_localUserIsTyping)
        return;
    if (PrlUserPtr const target = targetUser())
        PrlDiscussionRequests::shared().sendTypingNotification(typing, target, identity());
    // Taken over even when there is no target to tell, so that a later call with the same value
    // returns early.
    m_localUserIsTyping = typing;
}

void PrlConversation::setRemoteUserIsTyping(bool typing)
{
    if (typing == m_remoteUserIsTyping)
        return;
    m_remoteUserIsTyping = typing;
    if (delegate())
        delegate()->conversationTypingStatusChangedTo(*this, typing);
}

void PrlConversation::sendTextMessage(QTextDocument const& text)
{
    // The base class returns no result, so growth of the message list is the sign that a message
    // went out. An empty text or a failed send leaves the size as it was, and then nothing is said
    // about the peer being offline.
    qsizetype const before = messages().size();
    PrlDiscussion::sendTextMessage(text);
    m_localUserIsTyping = false;
    if (messages().size() > before)
        tellIfTargetIsOffline();
}

void PrlConversation::tellIfTargetIsOffline()
{
    PrlUserPtr const target = targetUser();
    // An SMS peer counts as reachable whatever its online state. The flag is reset here and
    // nowhere else, so a friend who comes and goes between two sent messages is not announced
    // again.
    if (!target || target->isOnline() || target->isSMS()) {
        m_toldTargetIsOffline = false;
        return;
    }
    // The old value is read and the flag set in one step: the first message to an offline friend
    // reads false and goes on, the second reads true and stops here.
    if (std::exchange(m_toldTargetIsOffline, true))
        return;  // once while the friend stays offline
    QString const name = target->displayName();
    addNotifier(PrlNotifier::notifierWithFamily(
        kPrlNotifierContactStatus, PrlLocalizedFormat(QStringLiteral("%@ is offline"), {name}),
        target->isOrvane() ? PrlLocalizedFormat(QStringLiteral("Your messages will be delivered when %@ signs in."), {name})
                           : PrlLocalizedFormat(QStringLiteral("%@ is on another network: messages cannot be delivered while %@ is offline."),
                                                {name, name})));
}

// Walks back from the newest message and gives up at the first that is 60 seconds old or more.
// With now at 1000, a message stamped 941 is still examined, while one stamped 940 ends the search
// with false. Buzzes from the peer do not hold back the local user.
bool PrlConversation::buzzedRecently() const
{
    qint64 const now = QDateTime::currentSecsSinceEpoch();
    QList<PrlDiscussionMessagePtr> const all = messages();
    for (auto message = all.crbegin(); message != all.crend(); ++message) {
        if (now - (*message)->timestamp() >= buzzInterval)
            return false;
        if ((*message)->type() == PrlConversationMessage::BuzzMessage && (*message)->source() == PrlDiscussionMessage::LocalSource)
            return true;
    }
    return false;
}

void PrlConversation::sendBuzz()
{
    PrlUserPtr const target = targetUser();
    if (!target || !okayToSendMessage() || buzzedRecently())
        return;
    auto const buzz = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::BuzzMessage);
    buzz->setSender(identity());
    buzz->setRecipient(target);
    buzz->setText(QStringLiteral("<ding>"));
    buzz->setHasFormatting(true);
    PrlDiscussionRequests::shared().sendIM(*buzz);
    // This entry is what buzzedRecently finds on the next call.
    addMessage(buzz);
}

void PrlConversation::sendVoxclip(QString const& voxclipID, QString const& caption, QString const& hash)
{
    PrlUserPtr const target = targetUser();
    if (!target || !okayToSendMessage())
        return;
    auto const voxclip = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::VoxclipMessage);
    voxclip->setSender(identity());
    voxclip->setRecipient(target);
    voxclip->setText(caption);
    voxclip->setVoxclipID(voxclipID);
    voxclip->setVoxclipHash(hash);
    PrlDiscussionRequests::shared().sendVoxclip(*voxclip);
    addMessage(voxclip);
}

void PrlConversation::addNewIncomingMessage(PrlDiscussionMessagePtr const& message)
{
    if (!message)
        return;
    setRemoteUserIsTyping(false);
    PrlDiscussion::addNewIncomingMessage(message);
}

void PrlConversation::receivedBuzz()
{
    if (delegate())
        delegate()->performBuzzForConversation(*this);
}

bool PrlConversation::canSendFile(QString const& path, PrlNotifierPtr* refusal)
{
    // The general file checks come first; when they fail, the base class has already shown its own
    // notifier and leaves refusal untouched.
    if (!PrlDiscussion::canSendFile(path, refusal))
        return false;
    PrlUserPtr const target = targetUser();
    if (target && target->isOrvane())
        return true;
    if (refusal)
        *refusal = PrlNotifier::notifierWithFamily(
            kPrlNotifierAlert, PrlLocalizedFormat(QStringLiteral("File can not be sent")),
            PrlLocalizedFormat(QStringLiteral("Files can only be sent to contacts on this network; %@ is on another one."),
                               {target ? target->displayName() : QString()}));
    return false;
}

void PrlConversation::addWebcamPermission(PrlUserPtr const& user)
{
    if (!user)
        return;
    // The user travels as the notifier's action object and is read back in answerWebcamPermission.
    // Both action strings must match the keys of conversationActions.
    addNotifier(PrlNotifier::notifierWithFamily(
        kPrlNotifierWebcam, PrlLocalizedFormat(QStringLiteral("Webcam Access Request")),
        PrlLocalizedFormat(QStringLiteral("%@ is requesting permission to view your webcam"), {user->displayName()}),
        PrlLocalizedFormat(QStringLiteral("Accept")), "acceptWebcamPermission:", PrlLocalizedFormat(QStringLiteral("Decline")),
        "declineWebcamPermission:", this, QVariant::fromValue(user)));
}

void PrlConversation::acceptWebcamPermission(appframe::Sender notifier) { answerWebcamPermission(notifier, true); }

void PrlConversation::declineWebcamPermission(appframe::Sender notifier) { answerWebcamPermission(notifier, false); }

void PrlConversation::answerWebcamPermission(appframe::Sender sender, bool grant)
{
    auto const* const notifier = qobject_cast<PrlNotifier const*>(sender);
    PrlWebcamEngine* const engine = PrlWebcamEngine::shared();
    if (notifier && engine)
        engine->broadcastSendPermission(grant, notifier->actionObject().value<PrlUserPtr>());
}

PrlConversationPtr PrlConversation::decode(appframe::KeyedUnarchiver& unarchiver)
{
    auto const conversation = std::make_shared<PrlConversation>();
    // A half-filled conversation is dropped when decoding fails.
    return conversation->decodeFields(unarchiver) ? conversation : nullptr;
}
