/*
 * Adds room handling to the conference view: when the member pane may open, leaving and joining,
 * and the round trip of the verification form. A submitted form comes in through
 * handleURLLoadRequest and goes out as a POST; its redirect target reaches
 * verificationRedirectedTo, which updates the room and, on success, opens the member pane after a
 * delay. The room's activeCaptcha keeps the pane shut in membersReloaded and conferenceSetTopic.
 * The toolbar overrides offer a room invitation in place of the conference one.
 */
#include "app/Conversations/Views/PrlChatView.h"

#include <QUrlQuery>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Windows/PrlChatBrowserWindowController.h"
#include "app/UI/UnifiedToolbar.h"
#include "platform/appframe/RunLoop.h"
#include "platform/desktop/Workspace.h"
#include "platform/urlloading/UrlLoader.h"

namespace {

QString const kChatInviteItem = QStringLiteral("ChatInviteItem");
QString const kConferenceItem = QStringLiteral("ConferenceItem");

// The form's fields as an urlencoded body.
QByteArray formBody(QList<QPair<QString, QString>> const& fields)
{
    QUrlQuery query;
    // Encoded before QUrlQuery sees them, because it leaves a plus sign as it is and a form reader
    // takes that for a space: "a+b" has to go out as "a%2Bb".
    for (auto const& [name, value] : fields)
        query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(name)), QString::fromUtf8(QUrl::toPercentEncoding(value)));
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

PrlChatView::PrlChatView(PrlChatPtr chat) : PrlConferenceView(std::move(chat))
{
    // The base constructor has already loaded the members, but a virtual call made there does not
    // reach this class's membersReloaded. Hence the explicit call below, once the pane is shut.
    collapseUsersPane();
    membersReloaded();
}

PrlChatView::~PrlChatView()
{
    // The delayed opening of the pane captures this, so it must not fire once the view is gone.
    appframe::cancelPreviousPerformRequests(this);
    if (m_verification)
        m_verification->cancel();
}

void PrlChatView::membersReloaded()
{
    if (!members().isEmpty() && chat() && !chat()->activeCaptcha())
        setUsersTableVisibility(true);
}

void PrlChatView::conferenceSetTopic(PrlConference& conference, QString const& topic)
{
    PrlConferenceView::conferenceSetTopic(conference, topic);
    if (chat() && chat()->activeCaptcha())
        setUsersTableVisibility(false);
}

void PrlChatView::discussionWillSetParticipants(PrlDiscussion& discussion, QList<PrlUserPtr> const&)
{
    // Works on the participants the discussion still holds, not on the list passed in;
    // discussionDidSetParticipants loads the participants again afterwards.
    for (PrlUserPtr const& user : discussion.participants())
        messageView()->removeParticipant(user);
}

void PrlChatView::discussionDidSetParticipants(PrlDiscussion&, QList<PrlUserPtr> const&)
{
    messageView()->loadParticipants();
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
    // Without a chat the action is empty and the request counts as a link. The request is compared
    // without its query and fragment, so an action that itself carried either would not match.
    QUrl const action = chat() ? chat()->captchaFormAction() : QUrl();
    // Only the form the room installed goes to the verification host; any other request is a
    // link like any other.
    if (action.isEmpty() || url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) != action) {
        if (platform::desktop::Workspace::isWebPage(url))
            platform::desktop::Workspace::shared().openUrl(url);
        return;
    }
    // A new submission replaces a running one, so the view tracks one load at a time.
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
    // Held by a QPointer: isVerifying turns false once the load object is deleted.
    m_verification = PrlDiscussionViewServices::current().urlLoader().load(request, {});
}

void PrlChatView::verificationRedirectedTo(QUrl const& target)
{
    PrlChat* const room = chat();
    if (!room)
        return;
    QString const path = target.path();
    if (path.endsWith(QLatin1String("close"))) {
        // A path ending in "close" with no query reports success and opens the pane a second
        // later; with a query such as "exceeded=1" it reports failure and leaves the pane alone.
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
    // Keeps the conference item's position in the toolbar; if that item is not in the list, no
    // invitation item is added.
    if (qsizetype const place = identifiers.indexOf(kConferenceItem); place >= 0)
        identifiers[place] = kChatInviteItem;
    return identifiers;
}
