#pragma once
// The view of a joined chat room: the conference view, its member list shut until the room has
// members and no user verification is asked for (or it has passed), the submission of the
// verification form, the room actions (leave, rejoin, another room) and invitations to the room.
//
// Verification: only the form the room installed is sent (to the service's verification host);
// its answer is read from the redirect, which is never followed: "close" passed ("close" with a
// query beginning "exceeded": attempts used up), "captchat" a wrong answer with a new picture.

#include <QPointer>

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Views/PrlConferenceView.h"
#include "platform/appframe/RunLoop.h"

namespace platform::urlloading {
class UrlLoad;
}

class PrlChatView : public PrlConferenceView {
    Q_OBJECT
public:
    static constexpr appframe::Duration usersPaneDelay = std::chrono::seconds(1);

    explicit PrlChatView(PrlChatPtr chat);
    ~PrlChatView() override;

    PrlChat* chat() const { return static_cast<PrlChat*>(discussionModel()); }
    QString toolbarIdentifier() const override { return QStringLiteral("Chat3"); }
    appframe::SplitView* splitViewChat() const { return membersSplitView(); }

    // ---- the room
    void leaveRoom(appframe::Sender sender);
    void rejoinRoom(appframe::Sender sender);
    void selectNewRoom(appframe::Sender sender);
    void doInviteToChat(appframe::Sender sender);
    // Conference invitations are the room's.
    void doInviteToConference(appframe::Sender sender) override { doInviteToChat(sender); }

    // ---- the transcript's owner: the verification form's submission
    void handleURLLoadRequest(QUrl const& url, QList<QPair<QString, QString>> const& fields) override;
    // A redirect of the verification answer: tells the room what it says.
    void verificationRedirectedTo(QUrl const& target);
    bool isVerifying() const { return !m_verification.isNull(); }

    // ---- the discussion's delegate
    void discussionWillSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const& participants) override;
    void discussionDidSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const& participants) override;
    // A verification asked for shuts the member list until it has passed.
    void conferenceSetTopic(PrlConference& conference, QString const& topic) override;

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;

protected:
    static inline appframe::ActionTable<PrlChatView> const chatActions{
        {
            {"leaveRoom:", &PrlChatView::leaveRoom},
            {"rejoinRoom:", &PrlChatView::rejoinRoom},
            {"selectNewRoom:", &PrlChatView::selectNewRoom},
            {"doInviteToChat:", &PrlChatView::doInviteToChat},
        },
        &PrlConferenceView::conferenceActions};
    appframe::ActionTableBase const* actionTable() const override { return &chatActions; }
    // The room's members open the list, unless a verification is asked for.
    void membersReloaded() override;

private:
    QPointer<platform::urlloading::UrlLoad> m_verification;
};
