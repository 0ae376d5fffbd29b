#include "app/Conversations/Model/PrlDiscussionServices.h"

#include "app/Network/PrlService.h"
#include "platform/appframe/Bundle.h"

namespace {

// The requests of the shared service bridge.
class ServiceBridgeRequests final : public PrlDiscussionRequests {
public:
    static PrlService& service() { return PrlService::sharedService(); }

    void sendIM(PrlDiscussionMessage const& message) override { service().sendIM(message); }
    void sendTypingNotification(bool typing, PrlUserPtr const& user, PrlUserPtr const& asIdentity) override
    {
        service().sendTypingNotification(typing, user, asIdentity);
    }
    void sendVoxclip(PrlConversationMessage const& message) override { service().sendVoxclip(message); }
    QString sendFTInvitationToUser(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QStringList const& files) override
    {
        return service().sendFTInvitationToUser(user, asIdentity, files);
    }
    void sendFTInvitationResponse(bool accept, QString const& destination, QVariantMap const& fileNames,
                                  QString const& sessionID) override
    {
        service().sendFTInvitationResponse(accept, destination, fileNames, sessionID);
    }
    void cancelFTInvitationForSession(QString const& sessionID) override { service().cancelFTInvitationForSession(sessionID); }
    void sendConferenceMessage(PrlConferenceMessage const& message) override { service().sendConferenceMessage(message); }
    PrlRoomIdentityPtr hostConferenceForUsers(QList<PrlUserPtr> const& users, QString const& topic,
                                              PrlUserPtr const& asIdentity) override
    {
        return service().hostConferenceForUsers(users, topic, asIdentity);
    }
    void inviteUsers(QList<PrlUserPtr> const& users, PrlRoomIdentityPtr const& room, QString const& topic,
                     PrlUserPtr const& asIdentity) override
    {
        service().inviteUsers(users, room, topic, asIdentity);
    }
    void sendConferenceInvitationResponse(QString const& declineText, PrlRoomIdentityPtr const& room,
                                          PrlUserPtr const& asIdentity) override
    {
        service().sendConferenceInvitationResponse(declineText, room, asIdentity);
    }
    void leaveConferenceRoom(PrlRoomIdentityPtr const& room, PrlUserPtr const& asIdentity) override
    {
        service().leaveConferenceRoom(room, asIdentity);
    }
    PrlUserPtr inviterForConferenceRoom(PrlRoomIdentityPtr const& room) override { return service().inviterForConferenceRoom(room); }
    void sendChatLogin(QString const& name, PrlUserPtr const& asIdentity) override { service().sendChatLogin(name, asIdentity); }
    void sendChatLogoffAsIdentity(PrlUserPtr const& identity) override { service().sendChatLogoffAsIdentity(identity); }
    void sendJoinChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity) override
    {
        service().sendJoinChatRoom(room, asIdentity);
    }
    void sendPartFromChatRoom(PrlChatRoomIdentity const& room, PrlUserPtr const& asIdentity) override
    {
        service().sendPartFromChatRoom(room, asIdentity);
    }
    void sendChatMessage(PrlChatMessage const& message) override { service().sendChatMessage(message); }
    void sendInviteToUser(PrlUserPtr const& user, PrlChatRoomIdentity const& room, QString const& message,
                          PrlUserPtr const& asIdentity) override
    {
        service().sendInviteToUser(user, room, message, asIdentity);
    }
    void activateProfile(PrlIdentityPtr const& profile) override { service().activateProfile(profile); }
    void deactivateProfile(PrlIdentityPtr const& profile) override { service().deactivateProfile(profile); }
};

PrlDiscussionRequests*& installedRequests()
{
    static PrlDiscussionRequests* installed = nullptr;
    return installed;
}

} // namespace

PrlDiscussionRequests& PrlDiscussionRequests::shared()
{
    static ServiceBridgeRequests bridge;
    PrlDiscussionRequests* const installed = installedRequests();
    return installed ? *installed : bridge;
}

void PrlDiscussionRequests::setShared(PrlDiscussionRequests* requests)
{
    installedRequests() = requests;
}

QString PrlLocalizedFormat(QString const& english, QStringList const& arguments)
{
    QString const format = appframe::Bundle::main().localizedString(english);
    QString out;
    qsizetype next = 0;
    for (qsizetype at = 0; at < format.size(); ++at) {
        bool const placeholder = format[at] == u'%' && at + 1 < format.size() && (format[at + 1] == u'@' || format[at + 1] == u'd');
        if (placeholder && next < arguments.size()) {
            out += arguments[next++];
            ++at;
        } else {
            out += format[at];
        }
    }
    return out;
}
