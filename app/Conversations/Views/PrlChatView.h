#pragma once
// The view of a joined chat room: the conference view with the room's member list beside the
// transcript (sorted by display name, following the room's participants, in a pane of 100 to
// 120 points that opens once the room's user verification has passed), the submission of the
// verification form, the room actions (leave, rejoin, another room) and invitations to the room.
//
// Verification: only the form the room installed is sent (to the service's verification host);
// its answer is read from the redirect, which is never followed: "close" passed ("close" with a
// query beginning "exceeded": attempts used up), "captchat" a wrong answer with a new picture.

#include <QPointer>

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Views/PrlChatListCell.h"
#include "app/Conversations/Views/PrlConferenceView.h"
#include "app/UI/PrlSmallViews.h"
#include "platform/appframe/ItemViews.h"
#include "platform/appframe/RunLoop.h"

namespace appframe {
class Animation;
class SplitView;
}
namespace platform::urlloading {
class UrlLoad;
}

class PrlChatView : public PrlConferenceView,
                    public appframe::TableDataSource,
                    public appframe::ItemViewDelegate,
                    public PrlTableViewDelegate {
    Q_OBJECT
public:
    static constexpr int usersPaneMinimum = 100;
    static constexpr int usersPaneMaximum = 120;
    static constexpr appframe::Duration usersPaneDelay = std::chrono::seconds(1);
    static constexpr appframe::Duration usersPaneAnimation = std::chrono::milliseconds(200);

    explicit PrlChatView(PrlChatPtr chat);
    ~PrlChatView() override;

    PrlChat* chat() const { return static_cast<PrlChat*>(discussionModel()); }
    QString toolbarIdentifier() const override { return QStringLiteral("Chat3"); }

    PrlTableView* usersTableView() const { return m_usersTable; }
    // The member list pane (position 0) beside the transcript.
    appframe::SplitView* splitViewChat() const { return m_splitViewChat; }
    bool isUsersTableVisible() const { return m_usersPaneShown; }
    void setUsersTableVisibility(bool show);
    // The members in the list's order.
    QList<PrlUserPtr> members() const { return m_members; }
    PrlChatListCell const& memberCell() const { return m_cell; }
    QString toolTipForRow(int row) const;

    // ---- the room
    void leaveRoom(appframe::Sender sender);
    void rejoinRoom(appframe::Sender sender);
    void selectNewRoom(appframe::Sender sender);
    void doInviteToChat(appframe::Sender sender);
    // Conference invitations are the room's.
    void doInviteToConference(appframe::Sender sender) override { doInviteToChat(sender); }
    void handleUserTableDoubleClick(appframe::Sender sender);

    // ---- the transcript's owner: the verification form's submission
    void handleURLLoadRequest(QUrl const& url, QList<QPair<QString, QString>> const& fields) override;
    // A redirect of the verification answer: tells the room what it says.
    void verificationRedirectedTo(QUrl const& target);
    bool isVerifying() const { return !m_verification.isNull(); }

    // ---- the discussion's delegate
    void discussionWillSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const& participants) override;
    void discussionDidSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const& participants) override;
    void onDisplayImageEnableChange(bool recompute) override;
    void participantIconUpdated(PrlUserPtr const& user) override;

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;

    // ---- the member list
    int numberOfRows() override { return int(m_members.size()); }
    QVariant objectValueForTableColumn(QString const& column, int row) override;
    void willDisplayCell(appframe::Cell& cell, QString const& column, QVariant const& item) override;
    QMenu* contextMenu(PrlTableView& table, int column, int row) override;

protected:
    static inline appframe::ActionTable<PrlChatView> const chatActions{
        {
            {"leaveRoom:", &PrlChatView::leaveRoom},
            {"rejoinRoom:", &PrlChatView::rejoinRoom},
            {"selectNewRoom:", &PrlChatView::selectNewRoom},
            {"doInviteToChat:", &PrlChatView::doInviteToChat},
            {"handleUserTableDoubleClick:", &PrlChatView::handleUserTableDoubleClick},
        },
        &PrlConferenceView::conferenceActions};
    appframe::ActionTableBase const* actionTable() const override { return &chatActions; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMemberList();
    void reloadMembers();

    appframe::SplitView* m_splitViewChat = nullptr;
    QWidget* m_usersPane = nullptr;
    PrlTableView* m_usersTable = nullptr;
    PrlChatListCell m_cell;
    QList<PrlUserPtr> m_members;
    std::unique_ptr<appframe::Menu> m_memberMenu;
    QPointer<platform::urlloading::UrlLoad> m_verification;
    QMetaObject::Connection m_participantsConnection;
    std::shared_ptr<appframe::Animation> m_paneAnimation;
    bool m_usersPaneShown = false;
};
