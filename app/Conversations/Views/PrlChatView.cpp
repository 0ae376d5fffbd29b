#include "app/Conversations/Views/PrlChatView.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrlQuery>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Windows/PrlChatBrowserWindowController.h"
#include "app/UI/UnifiedToolbar.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Animation.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/RunLoop.h"
#include "platform/appframe/TabViews.h"
#include "platform/desktop/Workspace.h"
#include "platform/urlloading/UrlLoader.h"

namespace {

QString const kChatInviteItem = QStringLiteral("ChatInviteItem");
QString const kConferenceItem = QStringLiteral("ConferenceItem");
QString const kMemberColumn = QStringLiteral("member");
constexpr int kRowHeight = 32;

// The form's fields as an urlencoded body.
QByteArray formBody(QList<QPair<QString, QString>> const& fields)
{
    QUrlQuery query;
    for (auto const& [name, value] : fields)
        query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(name)), QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

PrlChatView::PrlChatView(PrlChatPtr chat) : PrlConferenceView(std::move(chat))
{
    buildMemberList();
    if (PrlChat* const room = this->chat())
        m_participantsConnection = connect(room, &PrlDiscussion::participantsChanged, this, &PrlChatView::reloadMembers);
    reloadMembers();
}

PrlChatView::~PrlChatView()
{
    if (m_paneAnimation)
        m_paneAnimation->stop();
    appframe::cancelPreviousPerformRequests(this);
    disconnect(m_participantsConnection);
    if (m_verification)
        m_verification->cancel();
}

void PrlChatView::buildMemberList()
{
    // The member list pane at position 0, the transcript and input beside it.
    m_splitViewChat = new appframe::SplitView(Qt::Horizontal, view());
    delete view()->layout()->replaceWidget(splitView(), m_splitViewChat);  // the old item is ours to free
    m_usersPane = new QWidget(m_splitViewChat);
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
    m_usersTable->viewport()->installEventFilter(this);
    paneLayout->addWidget(m_usersTable);
    m_splitViewChat->addWidget(m_usersPane);
    m_splitViewChat->addWidget(splitView());
    m_splitViewChat->setCollapsible(0, true);
    m_splitViewChat->setCollapsible(1, false);
    m_splitViewChat->setStretchFactor(1, 1);
    m_splitViewChat->setPaneKeepsSize(0, true);
    connect(m_splitViewChat, &QSplitter::splitterMoved, this, [this] { m_usersPaneShown = m_splitViewChat->sizes().value(0) > 0; });
    // Collapsed until the room's verification has passed.
    m_usersPane->setMinimumWidth(0);
    m_usersPane->setMaximumWidth(usersPaneMaximum);
    m_usersPane->hide();
    m_cell.setShowDisplayImages(isShowingDisplayImages());
}

void PrlChatView::reloadMembers()
{
    QList<PrlUserPtr> members;
    for (PrlUserPtr const& user : chat() ? chat()->participants() : QList<PrlUserPtr>())
        if (user && std::ranges::none_of(members, [&user](PrlUserPtr const& listed) { return listed->isEqual(*user); }))
            members << user;
    std::ranges::stable_sort(members, [](PrlUserPtr const& one, PrlUserPtr const& other) { return one->displayName() < other->displayName(); });
    m_members = members;
    m_usersTable->reloadData();
}

void PrlChatView::setUsersTableVisibility(bool show)
{
    if (show == m_usersPaneShown)
        return;
    m_usersPaneShown = show;
    // The pane slides open or shut; while it moves its least width is none.
    m_usersPane->setMinimumWidth(0);
    m_usersPane->setMaximumWidth(usersPaneMaximum);
    int const from = show ? 0 : m_usersPane->width();
    int const to = show ? usersPaneMaximum : 0;
    m_usersPane->setVisible(true);
    m_splitViewChat->setPaneSize(0, from);
    if (m_paneAnimation)
        m_paneAnimation->stop();
    QPointer<QWidget> const pane = m_usersPane;
    QPointer<appframe::SplitView> const split = m_splitViewChat;
    m_paneAnimation = appframe::Animation::start(
        usersPaneAnimation, [split, from, to](double progress) {
            if (split)
                split->setPaneSize(0, int(from + (to - from) * progress));
        },
        [pane, show](bool finished) {
            if (!pane || !finished)
                return;
            pane->setVisible(show);
            pane->setMinimumWidth(usersPaneMinimum);
        });
}

QString PrlChatView::toolTipForRow(int row) const
{
    return row >= 0 && row < m_members.size() ? m_members[row]->toolTipString() : QString();
}

bool PrlChatView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_usersTable->viewport() && event->type() == QEvent::ToolTip) {
        auto* const help = static_cast<QHelpEvent*>(event);
        QString const tip = toolTipForRow(m_usersTable->rowAt(help->pos().y()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            appframe::showPlainToolTip(help->globalPos(), tip, m_usersTable->viewport());
        return true;
    }
    return PrlConferenceView::eventFilter(watched, event);
}

// ---- the member list

QVariant PrlChatView::objectValueForTableColumn(QString const&, int row)
{
    return row >= 0 && row < m_members.size() ? QVariant::fromValue(m_members[row]) : QVariant();
}

void PrlChatView::willDisplayCell(appframe::Cell& cell, QString const&, QVariant const& item)
{
    PrlUserPtr const member = m_members.value(item.toInt());
    if (!member)
        return;
    bool const keyFocus = cell.highlighted && m_usersTable->hasFocus() && m_usersTable->window()->isActiveWindow();
    cell.draw = [this, member, keyFocus](QPainter& painter, QRect const& rect) { m_cell.draw(painter, *member, rect, keyFocus); };
}

QMenu* PrlChatView::contextMenu(PrlTableView&, int, int row)
{
    PrlUserPtr const member = m_members.value(row);
    m_memberMenu = member ? PrlUserController::sharedController().menuForUser(member, this) : nullptr;
    return m_memberMenu.get();
}

void PrlChatView::handleUserTableDoubleClick(appframe::Sender)
{
    PrlUserPtr const member = m_members.value(m_usersTable->selectedRow());
    if (member && !member->isSelf())
        startInstantMessageWithUser(member);
}

void PrlChatView::discussionWillSetParticipants(PrlDiscussion& discussion, QList<PrlUserPtr> const&)
{
    for (PrlUserPtr const& user : discussion.participants())
        messageView()->removeParticipant(user);
}

void PrlChatView::discussionDidSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const&)
{
    messageView()->loadParticipants();
}

void PrlChatView::onDisplayImageEnableChange(bool recompute)
{
    PrlConferenceView::onDisplayImageEnableChange(recompute);
    m_cell.setShowDisplayImages(isShowingDisplayImages());
    m_usersTable->viewport()->update();
}

void PrlChatView::participantIconUpdated(PrlUserPtr const& user)
{
    PrlConferenceView::participantIconUpdated(user);
    m_usersTable->viewport()->update();
}

// ---- the room

void PrlChatView::leaveRoom(appframe::Sender)
{
    if (chat())
        PrlChatController::sharedController().partChatRoom(chat());
}

void PrlChatView::rejoinRoom(appframe::Sender sender)
{
    // Leaving may end the view: the room is kept for the new join.
    PrlChatPtr const room = std::static_pointer_cast<PrlChat>(discussionPtr());
    if (!room)
        return;
    leaveRoom(sender);
    PrlChatController::sharedController().chatWithRoom(room->chatRoomIdentity(), room->identity(), true);
}

void PrlChatView::selectNewRoom(appframe::Sender sender)
{
    leaveRoom(sender);
    PrlChatBrowserWindowController::sharedController().show();
}

void PrlChatView::doInviteToChat(appframe::Sender)
{
    if (chat())
        showInviteSheet(PrlChatController::sharedController().createInviteControllerForChat(std::static_pointer_cast<PrlChat>(discussionPtr())));
}

// ---- the verification form

void PrlChatView::handleURLLoadRequest(QUrl const& url, QList<QPair<QString, QString>> const& fields)
{
    QUrl const action = chat() ? chat()->captchaFormAction() : QUrl();
    // Only the form the room installed goes to the verification host; any other request is a
    // link like any other.
    if (action.isEmpty() || url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) != action) {
        if (platform::desktop::Workspace::isWebPage(url))
            platform::desktop::Workspace::shared().openUrl(url);
        return;
    }
    if (m_verification)
        m_verification->cancel();
    platform::urlloading::UrlRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formBody(fields);
    request.bodyLimit = 64 * 1024;
    QPointer<PrlChatView> const self(this);
    // The answer is the redirect's target, read and never followed.
    request.redirectAllowed = [self](QUrl const& target) {
        if (self)
            self->verificationRedirectedTo(target);
        return false;
    };
    m_verification = PrlDiscussionViewServices::current().urlLoader().load(request, {});
}

void PrlChatView::verificationRedirectedTo(QUrl const& target)
{
    PrlChat* const room = chat();
    if (!room)
        return;
    QString const path = target.path();
    if (path.endsWith(QLatin1String("close"))) {
        bool const exceeded = target.query().startsWith(QLatin1String("exceeded"));
        room->updateForCaptchaSuccess(!exceeded);
        if (!exceeded)
            appframe::performAfterDelay(this, QStringLiteral("_setUsersTableVisibility:"), usersPaneDelay,
                                        [this] { setUsersTableVisibility(true); });
    } else if (path.endsWith(QLatin1String("captchat"))) {
        room->updateForCaptchaFailureUsingNewURL(target);
    }
}

// ---- toolbar

appframe::ToolbarItem* PrlChatView::itemForItemIdentifier(appframe::Toolbar& toolbar, QString const& identifier, bool willBeInserted)
{
    if (PrlConferenceView::allowedItemIdentifiers(toolbar).contains(identifier))
        if (appframe::ToolbarItem* const item = PrlConferenceView::itemForItemIdentifier(toolbar, identifier, willBeInserted))
            return item;
    if (identifier != kChatInviteItem)
        return nullptr;
    appframe::ToolbarItem* const item = new UnifiedToolbarItem(identifier);
    QString const label = PrlLocalizedFormat(QStringLiteral("Invite Users"));
    setItemLook(*item, QStringLiteral("chatroom"), label, PrlLocalizedFormat(QStringLiteral("Invite users to this chat")));
    item->setPaletteLabel(label);
    item->setAction("doInviteToChat:");
    item->setTarget(this);
    return item;
}

QStringList PrlChatView::allowedItemIdentifiers(appframe::Toolbar& toolbar)
{
    QStringList identifiers = PrlConferenceView::allowedItemIdentifiers(toolbar);
    identifiers.removeAll(kConferenceItem);
    return identifiers << kChatInviteItem;
}

QStringList PrlChatView::defaultItemIdentifiers(appframe::Toolbar& toolbar)
{
    QStringList identifiers = PrlConferenceView::defaultItemIdentifiers(toolbar);
    if (qsizetype const place = identifiers.indexOf(kConferenceItem); place >= 0)
        identifiers[place] = kChatInviteItem;
    return identifiers;
}
