/*
 * Decides which object carries out the requests of the discussions and forwards them to the
 * service bridge. Callers go through PrlDiscussionRequests::shared(), which yields the installed
 * object or else one default bridge built on first use. Each method of that bridge picks its
 * PrlService through service() and hands its arguments over unchanged, so no request is queued,
 * checked or altered at this level. The localized text helper at the end stands apart and shares
 * no state with the requests.
 */
#include "app/Conversations/Model/PrlDiscussionServices.h"

#include "app/Network/PrlService.h"
#include "platform/appframe/Bundle.h"

namespace {

// Hands out the pointer by reference, so that shared() reads and setShared() writes the same slot.
// It starts as null, which means nothing is installed.
PrlDiscussionRequests*& installedRequests()
{
    static PrlDiscussionRequests* installed = nullptr;
    return installed;
}

} // namespace

PrlDiscussionRequests& PrlDiscussionRequests::shared()
{
    if (PrlDiscussionRequests* const installed = installedRequests())
        return *installed;
    // Built without a service, so it looks up the shared one at each request and not here. Being
    // static, it outlives the reference returned.
    static PrlServiceBridgeRequests bridge;
    return bridge;
}

// Only the pointer is kept: the caller still owns the object and must call this with null before
// destroying it. Null brings the default bridge back. A reference taken from shared() earlier
// still names the former object.
void PrlDiscussionRequests::setShared(PrlDiscussionRequests* requests)
{
    installedRequests() = requests;
}

// Resolved anew for each request; the shared service is not asked for when one was given to the
// constructor.
PrlService& PrlServiceBridgeRequests::service() const
{
    return m_service ? *m_service : PrlService::sharedService();
}

bool PrlServiceBridgeRequests::sendIM(PrlDiscussionMessage const& message)
{
    return service().sendIM(message);
}

void PrlServiceBridgeRequests::sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& asIdentity)
{
    service().sendTypingNotification(typing, user, asIdentity);
}

void PrlServiceBridgeRequests::sendVoxclip(PrlConversationMessage const& message)
{
    service().sendVoxclip(message);
}

// The session text returned is what cancelFileTransfer() later takes to name the transfer, so a
// caller has to keep it.
QString PrlServiceBridgeRequests::sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QStringList const& files)
{
    return service().sendFTInvitationToUser(user, asIdentity, files);
}

void PrlServiceBridgeRequests::sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& fileNames,
                                                        QString const& sessionID)
{
    service().sendFTInvitationResponse(accept, destination, fileNames, sessionID);
}

void PrlServiceBridgeRequests::cancelFileTransfer(QString const& sessionID)
{
    service().cancelFileTransfer(sessionID);
}

void PrlServiceBridgeRequests::sendConferenceMessage(PrlConferenceMessage const& message)
{
    service().sendConferenceMessage(message);
}

PrlRoomIdentityPtr PrlServiceBridgeRequests::hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic,
                                                                    PrlUserPtr const& asIdentity)
{
    return service().hostConferenceForUsers(users, topic, asIdentity);
}

void PrlServiceBridgeRequests::inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic,
                                           PrlUserPtr const& asIdentity)
{
    service().inviteUsers(users, room, topic, asIdentity);
}

// The text must arrive as it was given: QString tells null from empty, and null is what stands for
// joining.
void PrlServiceBridgeRequests::sendConferenceInvitationResponse(QString const& declineText, PrlRoomIdentityPtr const& room,
                                                                PrlUserPtr const& asIdentity)
{
    service().sendConferenceInvitationResponse(declineText, room, asIdentity);
}

void PrlServiceBridgeRequests::leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& asIdentity)
{
    service().leaveConferenceRoom(room, asIdentity);
}

PrlUserPtr PrlServiceBridgeRequests::inviterForConferenceRoom(PrlRoomIdentityPtr const& room)
{
    return service().inviterForConferenceRoom(room);
}

void PrlServiceBridgeRequests::sendChatLogin(QString const& name, PrlUserPtr const& asIdentity)
{
    service().sendChatLogin(name, asIdentity);
}

void PrlServiceBridgeRequests::sendChatLogoffAsIdentity(PrlUserPtr const& identity)
{
    service().sendChatLogoffAsIdentity(identity);
}

void PrlServiceBridgeRequests::sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity)
{
    service().sendJoinChatRoom(room, asIdentity);
}

void PrlServiceBridgeRequests::sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity)
{
    service().sendPartFromChatRoom(room, asIdentity);
}

void PrlServiceBridgeRequests::sendChatMessage(PrlChatMessage const& message)
{
    service().sendChatMessage(message);
}

void PrlServiceBridgeRequests::sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& message,
                                                PrlUserPtr const& asIdentity)
{
    service().sendInviteToUser(user, room, message, asIdentity);
}

void PrlServiceBridgeRequests::activateProfile(PrlIdentityPtr const& profile)
{
    service().activateProfile(profile);
}

void PrlServiceBridgeRequests::deactivateProfile(PrlIdentityPtr const& profile)
{
    service().deactivateProfile(profile);
}

// Scans the localized text, not the English key, so a translation must keep its placeholders in
// the order of the arguments. "%@ sent %d files" with "Ann" and "3" gives "Ann sent 3 files".
// Numbers have to come already turned into text, as both placeholders are filled alike.
QString PrlLocalizedFormat(QString const& english, QStringList const& arguments)
{
    QString const format = appframe::Bundle::main().localizedString(english);
    QString out;
    qsizetype next = 0;
    for (qsizetype at = 0; at < format.size(); ++at) {
        // The size check comes before the look at the next character, so a "%" at the very end is
        // copied as text. There is no escape: "%%" stays two signs, and a numbered form such as
        // "%1$@" is copied as it stands.
        bool const placeholder = format[at] == u'%' && at + 1 < format.size() && (format[at + 1] == u'@' || format[at + 1] == u'd');
        // Placeholders beyond the last argument stay visible in the result; surplus arguments are
        // dropped.
        if (placeholder && next < arguments.size()) {
            out += arguments[next++];
            // Steps over the "@" or "d"; the loop's own step then passes it. Since the scan runs
            // over the format and never over the output, inserted text is not searched for
            // placeholders.
            ++at;
        } else {
            out += format[at];
        }
    }
    return out;
}
