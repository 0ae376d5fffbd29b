/*
 * Builds a member table beside the transcript and keeps it in step with the room. A change of
 * participants runs reloadMembers, which rebuilds m_members; table rows are indexes into that
 * list, so drawing, tooltips, context menus and double clicks look their member up there.
 * m_usersPaneShown records whether the pane is open and is shared by the animated
 * setUsersTableVisibility, the immediate collapseUsersPane and dragging of the splitter. Actions
 * on one member find their target through memberOf, and dropped friends are turned into users and
 * invited.
 */
#include "app/Conversations/Views/PrlConferenceView.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QToolButton>
#include <QToolTip>

#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/FileTransfer/PrlFilePanelFolders.h"
#include "app/FriendList/PrlFriendListOutline.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/UI/UnifiedToolbar.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/Panels.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/TabViews.h"

namespace {

using ToolbarEntry = PrlDiscussionView::ToolbarEntry;

// itemForItemIdentifier searches this table, while the allowed and default lists below repeat the
// identifiers; one that is listed there but missing here yields no item.
ToolbarEntry const kItems[] = {
    {"WebcamItem", "Webcam", "Webcam", "Start my webcam", "inviteParticipantsToWebcam:"},
    {"ConferenceItem", "Invite Users", "Conference", "Invite users to this conference", "doInviteToConference:"},
    {"DisplayImagesItem", "Display Images", "display_images_on", "Toggle display images", "doShowDisplayImagesForThisDiscussion:"},
};

QString const kMemberColumn = QStringLiteral("member");
constexpr int kRowHeight = 32;

} // namespace

PrlConferenceView::PrlConferenceView(PrlConferencePtr conference) : PrlDiscussionView(std::move(conference))
{
    // Conferences and chats show the conference message style; the input sends to the room.
    bindTranscriptStyle("conferenceStyle");
    smileyButton()->setToolTip(QString());
    // Has to come before reloadMembers, which refills the table created here.
    buildMemberList();
    if (PrlDiscussion* const room = discussionModel())
        m_participantsConnection = connect(room, &PrlDiscussion::participantsChanged, this, &PrlConferenceView::reloadMembers);
    reloadMembers();
}

PrlConferenceView::~PrlConferenceView()
{
    if (m_paneAnimation)
        m_paneAnimation->stop();
    // Qt would cut this connection in the QObject destructor, but by then m_members and the other
    // members are gone. Cutting it here keeps a late participantsChanged from running
    // reloadMembers on a half-destroyed view.
    disconnect(m_participantsConnection);
}

// ---- the member list

void PrlConferenceView::buildMemberList()
{
    // The member list pane at position 0, the transcript and input beside it.
    m_membersSplit = new appframe::SplitView(Qt::Horizontal, view());
    // The transcript's split view leaves the layout here and returns further down as pane 1 of the
    // new splitter.
    delete view()->layout()->replaceWidget(splitView(), m_membersSplit);  // the old item is ours to free
    m_usersPane = new QWidget(m_membersSplit);
    auto* const paneLayout = new QVBoxLayout(m_usersPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_usersTable = new PrlTableView(m_usersPane);
    m_usersTable->horizontalHeader()->hide();
    m_usersTable->verticalHeader()->hide();
    m_usersTable->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_usersTable->horizontalHeader()->setStretchLastSection(true);
    m_usersTable->setShowGrid(false);
    m_usersTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_usersTable->setSelectionMode(QAbstractItemView::SingleSelection);
    PrlChatListScroller::installOn(*m_usersTable);
    m_usersTable->setDataSource(this, {{kMemberColumn, QString()}});
    m_usersTable->setDelegate(this);
    m_usersTable->setKeyDelegate(this);
    m_usersTable->setTarget(this);
    m_usersTable->setDoubleAction("handleUserTableDoubleClick:");
    // Tooltip events of an item view arrive at its viewport, so that is the widget eventFilter has
    // to watch.
    m_usersTable->viewport()->installEventFilter(this);
    paneLayout->addWidget(m_usersTable);
    m_membersSplit->addWidget(m_usersPane);
    m_membersSplit->addWidget(splitView());
    // Pane 1 exists only after the split view has been added, so the settings made by index follow
    // both addWidget calls.
    m_membersSplit->setCollapsible(0, true);
    m_membersSplit->setCollapsible(1, false);
    m_membersSplit->setStretchFactor(1, 1);
    m_membersSplit->setPaneKeepsSize(0, true);
    m_usersPane->setMinimumWidth(usersPaneMinimum);
    m_usersPane->setMaximumWidth(usersPaneMaximum);
    m_membersSplit->setPaneSize(0, usersPaneMaximum);
    // Dragging the handle also updates the flag. A pane dragged down to width 0 counts as shut, so
    // a later setUsersTableVisibility(true) opens it instead of returning early.
    connect(m_membersSplit, &QSplitter::splitterMoved, this, [this] { m_usersPaneShown = m_membersSplit->sizes().value(0) > 0; });
    m_cell.setShowDisplayImages(isShowingDisplayImages());
}

void PrlConferenceView::collapseUsersPane()
{
    // A slide still running would go on setting the pane's size after it has been hidden.
    if (m_paneAnimation)
        m_paneAnimation->stop();
    m_usersPaneShown = false;
    m_usersPane->setMinimumWidth(0);
    m_usersPane->hide();
}

// Skips null entries and keeps the first of users that compare equal. The names are then sorted by
// character code, so "Zoe" comes before "adam"; the stable sort leaves members with the same name
// in the room's order. Each user is compared with those already listed, so the cost grows with the
// square of the member count.
void PrlConferenceView::reloadMembers()
{
    QList<PrlUserPtr> members;
    for (PrlUserPtr const& user : conference() ? conference()->members() : QList<PrlUserPtr>())
        if (user && std::ranges::none_of(members, [&user](PrlUserPtr const& listed) { return listed->isEqual(*user); }))
            members << user;
    std::ranges::stable_sort(members, [](PrlUserPtr const& one, PrlUserPtr const& other) { return one->displayName() < other->displayName(); });
    // Set before reloadData, since the table asks for its values by row from this list.
    // membersReloaded comes last, so an override sees the new members.
    m_members = members;
    m_usersTable->reloadData();
    membersReloaded();
}

void PrlConferenceView::setUsersTableVisibility(bool show)
{
    // The flag changes when a slide starts, not when it ends, so repeating a request during the
    // slide does not restart it.
    if (show == m_usersPaneShown)
        return;
    m_usersPaneShown = show;
    // The pane slides open or shut; while it moves its least width is none.
    m_usersPane->setMinimumWidth(0);
    m_usersPane->setMaximumWidth(usersPaneMaximum);
    // Closing starts from the present width, which the user may have dragged, while opening ends
    // at usersPaneMaximum whatever the width was before. Closing from 140, a progress of 0.25
    // gives 140 - 35 = 105.
    int const from = show ? 0 : m_usersPane->width();
    int const to = show ? usersPaneMaximum : 0;
    // Shown for closing as well, since the pane has to stay visible while it shrinks; the end
    // callback hides it.
    m_usersPane->setVisible(true);
    m_membersSplit->setPaneSize(0, from);
    if (m_paneAnimation)
        m_paneAnimation->stop();
    // The animation callbacks may run after the widgets are gone, so they hold guarded pointers
    // instead of this.
    QPointer<QWidget> const pane = m_usersPane;
    QPointer<appframe::SplitView> const split = m_membersSplit;
    m_paneAnimation = appframe::Animation::start(
        usersPaneAnimation, [split, from, to](double progress) {
            if (split)
                split->setPaneSize(0, int(from + (to - from) * progress));
        },
        [pane, show](bool finished) {
            // An unfinished slide leaves visibility and least width alone, so the end callback of
            // a stopped one does not undo what a newer slide or collapseUsersPane has set.
            if (!pane || !finished)
                return;
            pane->setVisible(show);
            pane->setMinimumWidth(usersPaneMinimum);
        });
}

QString PrlConferenceView::toolTipForRow(int row) const
{
    return row >= 0 && row < m_members.size() ? m_members[row]->toolTipString() : QString();
}

bool PrlConferenceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_usersTable->viewport() && event->type() == QEvent::ToolTip) {
        auto* const help = static_cast<QHelpEvent*>(event);
        // Below the last row rowAt gives -1, for which toolTipForRow returns an empty text, and a
        // tip still showing is hidden.
        QString const tip = toolTipForRow(m_usersTable->rowAt(help->pos().y()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            appframe::showPlainToolTip(help->globalPos(), tip, m_usersTable->viewport());
        return true;
    }
    return PrlDiscussionView::eventFilter(watched, event);
}

QVariant PrlConferenceView::objectValueForTableColumn(QString const&, int row)
{
    return row >= 0 && row < m_members.size() ? QVariant::fromValue(m_members[row]) : QVariant();
}

void PrlConferenceView::willDisplayCell(appframe::Cell& cell, QString const&, QVariant const& item)
{
    // The item is read as a row number here, not as the member that objectValueForTableColumn
    // returns. A row beyond the list gives null and leaves the cell's drawing unchanged.
    PrlUserPtr const member = m_members.value(item.toInt());
    if (!member)
        return;
    bool const keyFocus = cell.highlighted && m_usersTable->hasFocus() && m_usersTable->window()->isActiveWindow();
    // The closure holds the member by shared pointer, so it stays valid if reloadMembers replaces
    // the list before the cell is painted.
    cell.draw = [this, member, keyFocus](QPainter& painter, QRect const& rect) { m_cell.draw(painter, *member, rect, keyFocus); };
}

QMenu* PrlConferenceView::contextMenu(PrlTableView&, int, int row)
{
    PrlUserPtr const member = m_members.value(row);
    m_memberMenu = member ? PrlUserController::sharedController().menuForUser(member, this) : nullptr;
    return m_memberMenu.get();
}

void PrlConferenceView::handleUserTableDoubleClick(appframe::Sender)
{
    // With no row selected the lookup gives null, and a double click on one's own entry does
    // nothing.
    PrlUserPtr const member = m_members.value(m_usersTable->selectedRow());
    if (member && !member->isSelf())
        startInstantMessageWithUser(member);
}

void PrlConferenceView::onDisplayImageEnableChange(bool recompute)
{
    PrlDiscussionView::onDisplayImageEnableChange(recompute);
    // Read again after the base has handled the change, so the cell follows the state it left
    // behind.
    m_cell.setShowDisplayImages(isShowingDisplayImages());
    m_usersTable->viewport()->update();
}

void PrlConferenceView::participantIconUpdated(PrlUserPtr const& user)
{
    PrlDiscussionView::participantIconUpdated(user);
    // A repaint is enough: the cell fetches the member's icon each time it draws.
    m_usersTable->viewport()->update();
}

void PrlConferenceView::sendCurrentMessage()
{
    PrlDiscussion* const room = discussionModel();
    // Text that may not be sent yet stays in the input, because the clearing at the end is not
    // reached.
    if (!room || textInput()->document()->isEmpty() || !room->okayToSendMessage())
        return;
    QString const sound = PrlDiscussionViewServices::current().preferences().soundToPlayForEventType(sendMessageEventType);
    room->sendTextMessage(*textInput()->document());
    if (!sound.isEmpty())
        PrlDiscussionViewServices::current().playSound(sound);
    // Emptied last, since sendTextMessage is given the input's own document and not a copy.
    textInput()->setString(QString());
}

void PrlConferenceView::conferenceSetTopic(PrlConference&, QString const& topic)
{
    messageView()->setTopic(topic);
}

bool PrlConferenceView::validateMenuItem(appframe::MenuItem& item)
{
    if (item.action() == "doSendFile:" || item.action() == "doInviteToConference:")
        return false;
    return PrlDiscussionView::validateMenuItem(item);
}

bool PrlConferenceView::performDropOperation(QMimeData const* data)
{
    appframe::Pasteboard const pasteboard(data);
    QString const type = pasteboard.availableType({PrlFriendListGroupPboardType, PrlFriendListBuddiesPboardType});
    if (type == PrlFriendListGroupPboardType)
        return true;
    if (type.isEmpty())
        return PrlDiscussionView::performDropOperation(data);
    // Only a list of identity texts is read; anything else in it is skipped.
    QVariant const identities = pasteboard.propertyList(type).toMap().value(QStringLiteral("UserIdentities"));
    QList<PrlUserPtr> users;
    // Data of another type becomes an empty list, and texts that give no identity or no user are
    // left out, so the invitation goes to whoever remains.
    for (QVariant const& text : identities.typeId() == QMetaType::QVariantList ? identities.toList() : QVariantList())
        if (PrlIdentityPtr const identity = text.typeId() == QMetaType::QString ? PrlIdentity::initWithString(text.toString()) : nullptr)
            if (PrlUserPtr const user = PrlUser::userWithIdentity(identity))
                users << user;
    if (conference() && !users.isEmpty())
        conference()->inviteUsers(users);
    return true;
}

// ---- toolbar

appframe::ToolbarItem* PrlConferenceView::itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted)
{
    // The base's list is called by class name; an unqualified call would reach the overrides and
    // include items the base does not build. If the base returns null, the search goes on in
    // kItems.
    if (PrlDiscussionView::allowedItemIdentifiers(toolbar).contains(identifier))
        if (appframe::ToolbarItem* const item = PrlDiscussionView::itemForItemIdentifier(toolbar, identifier, willBeInserted))
            return item;
    for (ToolbarEntry const& entry : kItems) {
        if (identifier != QLatin1String(entry.identifier))
            continue;
        return setUpToolbarItem(new UnifiedToolbarItem(identifier), entry);
    }
    return nullptr;
}

QStringList PrlConferenceView::allowedItemIdentifiers(appframe::Toolbar& toolbar)
{
    return PrlDiscussionView::allowedItemIdentifiers(toolbar) + QStringList{"WebcamItem", "ConferenceItem", "DisplayImagesItem"};
}

QStringList PrlConferenceView::defaultItemIdentifiers(appframe::Toolbar& toolbar)
{
    return PrlDiscussionView::defaultItemIdentifiers(toolbar) +
           QStringList{"WebcamItem", "ConferenceItem", appframe::ToolbarItem::flexibleSpaceIdentifier, "DisplayImagesItem"};
}

// ---- a member's actions

PrlUserPtr PrlConferenceView::memberOf(appframe::Sender sender)
{
    // The sender may be the user itself or a control carrying a user or an identity as its
    // represented object. shared_from_this requires that the user is already owned by a shared
    // pointer. Anything else, a null sender included, gives null, which the callers check for.
    if (auto* const user = qobject_cast<PrlUser*>(sender))
        return user->shared_from_this();
    auto* const carrier = dynamic_cast<appframe::TargetAction*>(sender);
    QVariant const represented = carrier ? carrier->representedObject() : QVariant();
    if (PrlUserPtr const user = represented.value<PrlUserPtr>())
        return user;
    if (PrlIdentityPtr const identity = represented.value<PrlIdentityPtr>())
        return PrlUser::userWithIdentity(identity);
    return nullptr;
}

void PrlConferenceView::startInstantMessageWithParticipant(appframe::Sender sender)
{
    startInstantMessageWithUser(memberOf(sender));
}

void PrlConferenceView::startInstantMessageWithUser(PrlUserPtr const& member)
{
    if (member)
        bringConversationForward(member);
}

void PrlConferenceView::sendFileToParticipant(appframe::Sender sender)
{
    PrlUserPtr const member = memberOf(sender);
    if (!member)
        return;
    auto* const panel = new appframe::OpenPanel(view());
    panel->setLabelText(QFileDialog::Accept, PrlLocalizedFormat(QStringLiteral("Send")));
    panel->setAllowsMultipleSelection(true);
    panel->setCanChooseDirectories(false);
    panel->setCanChooseFiles(true);
    PrlFilePanelFolders(PrlDiscussionViewServices::current().preferences()).prepare(*panel, PrlFilePanelFolders::Panel::SendFile);
    // The sheet's callback runs after this method has returned, when the view may be gone, hence
    // the guarded pointer; the member is kept alive by the captured shared pointer.
    QPointer<PrlConferenceView> const self(this);
    panel->beginSheetForWindow(view()->window(), [self, member](appframe::SavePanel& ended, int code) {
        QStringList const files = static_cast<appframe::OpenPanel&>(ended).filenames();
        // Frees the panel after a cancel too; the file names have been copied out before.
        ended.deleteLater();
        // The folder is remembered even if the view has closed meanwhile; only the sending below
        // needs it.
        if (code == appframe::PanelOK)
            PrlFilePanelFolders(PrlDiscussionViewServices::current().preferences()).remember(PrlFilePanelFolders::Panel::SendFile, files);
        if (self && code == appframe::PanelOK)
            self->sendFilesToParticipant(member, files);
    });
}

void PrlConferenceView::sendFilesToParticipant(PrlUserPtr const& member, QStringList const& files)
{
    if (!member || files.isEmpty())
        return;
    // Files go through a conversation with that one member, not through the room. If none is
    // returned, nothing is sent.
    if (PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(nullptr, member))
        conversation->sendFiles(files);
}

void PrlConferenceView::inviteParticipantToViewMyWebcam(appframe::Sender sender)
{
    PrlUserPtr const member = memberOf(sender);
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && member)
        engine->startBroadcastingAs(PrlAppUser::currentAppUser().currentUser(), member);
}

void PrlConferenceView::viewWebcamOfParticipant(appframe::Sender sender)
{
    PrlUserPtr const member = memberOf(sender);
    // Viewing also requires that the member reports the webcam capability; broadcasting to a
    // member does not check it.
    if (PrlWebcamEngine* const engine = PrlWebcamEngine::shared(); engine && member && member->isCapableOf(PrlUser::WEBCAM))
        engine->viewWebcamOf(PrlAppUser::currentAppUser().currentUser(), member);
}

void PrlConferenceView::viewParticipantProfile(appframe::Sender sender)
{
    if (PrlUserPtr const member = memberOf(sender))
        member->viewProfile();
}

void PrlConferenceView::doInviteToConference(appframe::Sender)
{
    // Does nothing without a conference. PrlChatView overrides this method, so in a chat room the
    // same action invites to the room.
    if (conference())
        showInviteSheet(PrlConferenceController::sharedController().createInviteControllerForConference(
            std::static_pointer_cast<PrlConference>(discussionPtr())));
}
