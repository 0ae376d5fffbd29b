#pragma once
// The view of a conference: the discussion view with the conference message style, the
// members listed beside the transcript (sorted by display name, following the room's
// participants, in a pane of 100 to 120 points), typed lines sent to the whole room (no typing
// notices), private conversations, files and webcams with single members, invitations by sheet
// or by dropping friends from the friend list, the conference topic in the transcript, and the
// conference toolbar.

#include <memory>

#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Views/PrlChatListCell.h"
#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/UI/PrlSmallViews.h"
#include "platform/appframe/ItemViews.h"
#include "platform/appframe/RunLoop.h"

namespace appframe {
class Animation;
class SplitView;
}

class PrlConferenceView : public PrlDiscussionView,
                          public appframe::TableDataSource,
                          public appframe::ItemViewDelegate,
                          public PrlTableViewDelegate {
    Q_OBJECT
public:
    static constexpr int usersPaneMinimum = 100;
    static constexpr int usersPaneMaximum = 120;
    static constexpr appframe::Duration usersPaneAnimation = std::chrono::milliseconds(200);

    explicit PrlConferenceView(PrlConferencePtr conference);
    ~PrlConferenceView() override;

    PrlConference* conference() const { return static_cast<PrlConference*>(discussionModel()); }
    QString toolbarIdentifier() const override { return QStringLiteral("Conference3"); }

    // Refused by the room (nothing joined yet, or the input empty): the input keeps its text.
    void sendCurrentMessage() override;
    void conferenceSetTopic(PrlConference&, QString const& topic) override;
    bool validateMenuItem(appframe::MenuItem& item) override;
    // Friends dropped from the friend list are invited; a dropped group does nothing; anything
    // else is the base's (files are sent).
    bool performDropOperation(QMimeData const* data) override;

    appframe::ToolbarItem* itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted) override;
    QStringList allowedItemIdentifiers(appframe::Toolbar& toolbar) override;
    QStringList defaultItemIdentifiers(appframe::Toolbar& toolbar) override;

    // ---- a member's actions (the member is the sender, its represented user or identity)
    void startInstantMessageWithParticipant(appframe::Sender sender);
    void startInstantMessageWithUser(PrlUserPtr const& member);
    void sendFileToParticipant(appframe::Sender sender);
    // The files chosen for the member go to the private conversation with it.
    void sendFilesToParticipant(PrlUserPtr const& member, QStringList const& files);
    void inviteParticipantToViewMyWebcam(appframe::Sender sender);
    void viewWebcamOfParticipant(appframe::Sender sender);
    void viewParticipantProfile(appframe::Sender sender);
    virtual void doInviteToConference(appframe::Sender sender);

    // The member a sender carries: a user itself, a represented user, or a represented identity
    // turned into its user; null when none.
    static PrlUserPtr memberOf(appframe::Sender sender);

    // ---- the member list
    PrlTableView* usersTableView() const { return m_usersTable; }
    // The split view of the member list pane (position 0) and the transcript beside it.
    appframe::SplitView* membersSplitView() const { return m_membersSplit; }
    bool isUsersTableVisible() const { return m_usersPaneShown; }
    // Slides the pane open or shut; from the state it is in, nothing.
    void setUsersTableVisibility(bool show);
    // The members in the list's order.
    QList<PrlUserPtr> members() const { return m_members; }
    PrlChatListCell const& memberCell() const { return m_cell; }
    QString toolTipForRow(int row) const;
    // Opens the private conversation with the selected member, unless that is oneself.
    void handleUserTableDoubleClick(appframe::Sender sender);
    int numberOfRows() override { return int(m_members.size()); }
    QVariant objectValueForTableColumn(QString const& column, int row) override;
    void willDisplayCell(appframe::Cell& cell, QString const& column, QVariant const& item) override;
    QMenu* contextMenu(PrlTableView& table, int column, int row) override;
    void onDisplayImageEnableChange(bool recompute) override;
    void participantIconUpdated(PrlUserPtr const& user) override;

protected:
    // Shuts the pane at once, without sliding.
    void collapseUsersPane();
    // After the list took the room's members anew.
    virtual void membersReloaded() {}
    bool eventFilter(QObject* watched, QEvent* event) override;

    static inline appframe::ActionTable<PrlConferenceView> const conferenceActions{
        {
            {"startInstantMessageWithParticipant:", &PrlConferenceView::startInstantMessageWithParticipant},
            {"sendFileToParticipant:", &PrlConferenceView::sendFileToParticipant},
            {"inviteParticipantToViewMyWebcam:", &PrlConferenceView::inviteParticipantToViewMyWebcam},
            {"viewWebcamOfParticipant:", &PrlConferenceView::viewWebcamOfParticipant},
            {"viewParticipantProfile:", &PrlConferenceView::viewParticipantProfile},
            {"doViewProfile:", &PrlConferenceView::viewParticipantProfile},
            {"doInviteToConference:", &PrlConferenceView::doInviteToConference},
            {"handleUserTableDoubleClick:", &PrlConferenceView::handleUserTableDoubleClick},
        },
        &PrlDiscussionView::actions};
    appframe::ActionTableBase const* actionTable() const override { return &conferenceActions; }

private:
    void buildMemberList();
    void reloadMembers();

    appframe::SplitView* m_membersSplit = nullptr;
    QWidget* m_usersPane = nullptr;
    PrlTableView* m_usersTable = nullptr;
    PrlChatListCell m_cell;
    QList<PrlUserPtr> m_members;
    std::unique_ptr<appframe::Menu> m_memberMenu;
    QMetaObject::Connection m_participantsConnection;
    std::shared_ptr<appframe::Animation> m_paneAnimation;
    bool m_usersPaneShown = true;
};
