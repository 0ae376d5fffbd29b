// The service bridge's callback handlers of the service's alerts and mail notices, address-book
// changes, file transfers, webcam invitations and the exchange of display images.

#include "app/Network/PrlService.h"

#include <functional>

#include "app/Network/PrlCallbackTexts.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlDisplayImageArbitrator.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlDockIcon.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Values.h"

using namespace prl_callbacks;

namespace {

// The default addresses of the account's pages; addresses of the strings table "URLs".
QString const webMailPage = QStringLiteral("https://mail.parlane.invalid/");
QString const calendarPage = QStringLiteral("https://calendar.parlane.invalid/");
QString const personalsPage = QStringLiteral("https://personals.parlane.invalid/");

// Event numbers handed to the event actions. They are separate from the alert kinds the service
// sends: mail arrives as kind 1 but is raised as event 6.
enum EventType { Mail = 6, Calendar = 7, Personals = 8 };

// The result can be null, so each handler tests it before raising an event.
PrlEventActions* eventActions() { return PrlEventActions::shared(); }

// A file name of a peer's offer as the last component of its path; empty for none that is safe.
QString offeredFileName(QString const& name)
{
    // Cutting at both separators handles either path style: "a/b\c.txt" first becomes "b\c.txt",
    // then "c.txt". A name ending in a separator gives an empty string.
    QString const last = name.section(u'/', -1).section(u'\\', -1);
    // "." and ".." name directories rather than files, so they also come out empty, and the
    // invitation handler leaves such entries out of the offer.
    return last == QStringLiteral(".") || last == QStringLiteral("..") ? QString() : last;
}

} // namespace

// ---- alerts and mail

QUrl PrlService::alertPage(unsigned int kind)
{
    // Only kinds 1 to 3 have a page. Another kind skips the address lookup and gives an empty
    // QUrl.
    QString const page = kind == 1 ? webMailPage : kind == 2 ? calendarPage : kind == 3 ? personalsPage : QString();
    return page.isEmpty() ? QUrl() : QUrl(address(page));
}

// Kinds 1 to 3 raise a fixed text with the page of that kind and ignore the data. Kinds 7 and 8
// are looked up as web alerts from kind, time and data. Other kinds do nothing.
void PrlService::onReceiveAlert(unsigned int kind, QString const& data, unsigned int time)
{
    PrlEventActions* const actions = eventActions();
    if (!actions)
        return;
    switch (kind) {
    case 1: actions->alert(Mail, alertPage(kind), localized("You have a Orvane! Mail email"), QString()); break;
    case 2: actions->alert(Calendar, alertPage(kind), localized("You have a Orvane! Calendar reminder"), QString()); break;
    case 3: actions->alert(Personals, alertPage(kind), localized("You have a Orvane! Personals alert"), QString()); break;
    case 7:
    case 8: {
        PrlWebAlerts* const alerts = PrlWebAlerts::shared();
        // With no alert store or empty data the pointer stays null and nothing is raised. Holding
        // the shared pointer in the condition keeps the alert alive for the whole webAlert call.
        if (std::shared_ptr<QObject> const alert = alerts && !data.isEmpty() ? alerts->alertWithID(kind, time, data) : nullptr)
            actions->webAlert(alert);
        break;
    }
    default: break;
    }
}

// The number picks both the wording and the treatment of the badge. Text is also built for a
// number of 0, but it is never raised because the alert flag stays false there.
void PrlService::onReceiveMailFrom(QString const& sender, QString const& email, QString const& subject, QString const&,
                                   unsigned int number)
{
    QString title, message;
    if (number > 1) {
        title = localized("You have new mail");
        message = localized("You have %d Orvane! Mail messages waiting in your Inbox.").replace(QStringLiteral("%d"), QString::number(number));
    } else {
        title = localized("You have new email");
        message = localized("You have a new email");
        // The wording depends on which of the two names arrived: both give "name <email>", one
        // alone stands by itself, and with neither the general text from above remains.
        if (!sender.isEmpty() && !email.isEmpty())
            message = appframe::format(localized("%@ <%@> has sent you a new email"), sender, email);
        else if (!sender.isEmpty() || !email.isEmpty())
            message = appframe::format(localized("%@ has sent you a new email"), sender.isEmpty() ? email : sender);
        // The subject is wrapped around the finished message, so it works with each wording:
        // sender "Ann" and subject "Lunch" give: Ann has sent you a new email, "Lunch".
        if (!subject.isEmpty())
            message = appframe::format(localized("%@, \"%@\""), message, subject);
    }
    PrlMainControllerServices* const main = PrlMainControllerServices::shared();
    PrlDockIconBadge* const badge = main ? main->mailBadge() : nullptr;
    PrlEventActions* const actions = eventActions();
    bool alert = false;
    // A number of 1 with both sender and email counts as one more message; otherwise a non-zero
    // number is the new total. With the badge at 4, the first case shows 5 and always alerts,
    // while a 1 lacking the email sets the badge to 1.
    if (number == 1 && !sender.isEmpty() && !email.isEmpty()) {
        if (badge)
            badge->incrementBy(1);
        alert = true;
    } else if (number == 0) {
        if (badge)
            badge->clear();
    } else {
        // The old value must be read before setValue replaces it, since the alert depends on the
        // difference. Badge 3 and number 3 stay quiet; number 5 alerts. Without a badge, -1
        // differs from every unsigned number, so the alert is raised.
        qint32 const shown = badge ? badge->value() : -1;
        if (badge)
            badge->setValue(static_cast<qint32>(number));
        // Comparing as 64-bit values keeps -1 negative; an unsigned comparison would turn it into
        // a large count.
        alert = static_cast<qint64>(number) != shown;
    }
    if (alert && actions)
        actions->alert(Mail, alertPage(1), title, message);
    // This runs after the badge has changed, so the friend list window gets the new count,
    // including after a clear.
    if (PrlFriendListWindow* const window = PrlFriendListWindow::shared(); window && badge)
        window->setMailBadgeCount(badge->value());
}

// The page comes from the reminder's own URL, not from alertPage, and the reminder text is passed
// as the alert's message.
void PrlService::onReceiveCalendarReminder(QString const& reminder, QString const& url, unsigned int)
{
    if (PrlEventActions* const actions = eventActions())
        actions->alert(Calendar, QUrl(url), localized("Orvane! Calendar Reminder"), reminder);
}

void PrlService::onReceivePersonalsMessages(unsigned int number)
{
    // Only numbers above 1 take the plural; 0 and 1 share the singular text.
    if (PrlEventActions* const actions = eventActions())
        actions->alert(Personals, alertPage(3), localized(number > 1 ? "New Personals messages" : "New Personals message"), QString());
}

void PrlService::onReceiveAddressBookChangedForUser(PrlUserPtr const& user, QString const& data, int flag)
{
    // Changes are posted for the primary user only; a notice for another user of the account is
    // dropped.
    PrlUserPtr const primary = m_account.primaryUser();
    if (!user || !primary || !primary->isEqual(*user))
        return;
    // The flag is the index into this array, so the order matters: 0 asks for the difference, 1
    // uses the attached data, 2 asks for the full book. Other flags post nothing.
    QString const names[] = {kABC_AddressBookChangedGetDiffFromServer, kABC_AddressBookChangedUseAttachedData,
                             kABC_AddressBookChangedGetFullDataFromServer};
    if (flag >= 0 && flag < 3)
        post(names[flag], data);
}

// ---- display images

// A sign-in that names no mode keeps the one the user chose last.
void PrlService::onSetDisplayImageMode(std::optional<int> sent, qint64 checksum)
{
    PrlUserPtr const user = m_account.currentUser();
    if (!user)
        return;
    // A sent mode must be stored before the read below, which serves both the sent and the
    // remembered mode.
    if (sent)
        m_preferences.setDisplayImageMode(*sent, user);
    int const mode = m_preferences.displayImageModeForUser(user);
    m_preferences.setRecentFriendIconChecksum(static_cast<quint32>(checksum));
    QByteArray bytes(4, '\0');
    // Writes the low 32 bits with the highest byte first, whatever the machine's byte order:
    // 0x01020304 becomes 01 02 03 04, and -1 becomes FF FF FF FF.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<quint32>(checksum) >> (24 - 8 * i));
    if (m_displayImageArbitrator)
        m_displayImageArbitrator->setPersonalDisplayImageMode(mode, user->identity(), bytes);
}

void PrlService::onUpdateAvatarPrefsForUser(PrlUserPtr const& user, PrlUserPtr const&, int imageType)
{
    if (m_displayImageArbitrator && user)
        m_displayImageArbitrator->setDisplayImageMode(imageType, user->identity());
}

void PrlService::onReceiveIconFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QByteArray const& checksum)
{
    // The order of arguments is the reverse of the handler's: the own identity comes first, then
    // the peer. The next two request handlers keep to the same order.
    if (m_displayImageArbitrator && user && identity)
        m_displayImageArbitrator->updateDisplayImageAsIdentity(identity->identity(), user->identity(), checksum);
}

void PrlService::onReceiveIconDownloadRequestFromUser(PrlUserPtr const& user, PrlUserPtr const& identity)
{
    if (m_displayImageArbitrator && user && identity)
        m_displayImageArbitrator->provideIconDownloadResponseUsingIdentity(identity->identity(), user->identity());
}

void PrlService::onReceiveIconDownloadResponseFromUser(PrlUserPtr const& user, PrlUserPtr const&, QString const& url,
                                                       QByteArray const& checksum)
{
    // Without a URL there is nothing to fetch, so an empty one ends the exchange here.
    if (m_displayImageArbitrator && user && !url.isEmpty())
        m_displayImageArbitrator->fetchDisplayImageWithChecksum(checksum, user->identity(), QUrl(url));
}

void PrlService::onReceiveIconDownloadRefreshFromUser(PrlUserPtr const& user, PrlUserPtr const& identity, QString const&)
{
    if (m_displayImageArbitrator && user && identity)
        m_displayImageArbitrator->refreshPersonalImageUsingIdentity(identity->identity(), user->identity());
}

void PrlService::onReceiveFriendIconURL(QString const& url, PrlIdentityPtr const& identity, QString const& fileName,
                                        unsigned int expiration)
{
    if (m_displayImageArbitrator)
        m_displayImageArbitrator->receivePersonalDisplayImageURL(QUrl(url), identity, fileName, expiration);
}

void PrlService::onReceiveFriendIconFTError()
{
    // URL and checksum are cleared together, so the preferences do not keep one of the pair
    // without the other.
    m_preferences.setRecentFriendIconURL(QString());
    m_preferences.setRecentFriendIconChecksum(0);
}

// ---- file transfers

void PrlService::onReceiveFTInvitationFromUser(PrlUserPtr const& user, QString const& session, PrlUserPtr const& identity,
                                               QVariantMap const& files)
{
    PrlConversations* const discussions = PrlConversations::shared();
    QObject* const conversation = discussions && user ? discussions->getConversation(identity, user) : nullptr;
    if (!conversation)
        return;
    // Entries are keyed by their bare file name, so "a/x.txt" and "b/x.txt" share one entry, and
    // the later one in map order stays.
    QVariantMap offered;
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        if (QString const name = offeredFileName(file.key()); !name.isEmpty())
            offered.insert(name, file.value());
    if (PrlEventActions* const actions = eventActions()) {
        actions->fileTransferForConversation(conversation);
        actions->incrementDockIconForDiscussion(conversation);
    }
    // The invitation is added even when there are no event actions to announce it.
    discussions->addFTInvitation(conversation, session, offered);
}

void PrlService::onRecieveFTStatus(int status, QString const& session, PrlUserPtr const& user, PrlUserPtr const& identity)
{
    PrlFileTransfers* const transfers = PrlFileTransfers::shared();
    PrlConversations* const discussions = PrlConversations::shared();
    // The session's own discussion is preferred; the conversation with the user is the fallback
    // when the session is not known.
    QObject* discussion = transfers ? transfers->discussionForSessionID(session) : nullptr;
    if (!discussion && discussions && user)
        discussion = discussions->getConversation(identity, user);
    PrlNotifierManager* const bar = discussion && discussions ? discussions->notifierManager(discussion) : nullptr;
    // Earlier notifiers of the session go before the status is checked, so a status with no text
    // of its own still removes them. An empty session is skipped because it identifies no
    // transfer.
    if (bar && !session.isEmpty())
        for (PrlNotifierPtr const& notifier : bar->notifiersWithActionObject(session))
            bar->dismissNotifier(notifier);
    // Row is status minus 1; column 0 is the message, column 1 the title. Status 2 gives the
    // "cancelled" row.
    static char const* const texts[][2] = {
        {"%@ has declined your file transfer.", "File Transfer declined"},
        {"%@ has cancelled the file transfer.", "File Transfer cancelled"},
        {"The file transfer failed.", "File Transfer failed"},
        {"The file transfer was interrupted due to an unknown error.", "File Transfer error"},
    };
    if (status < 1 || status > 4)
        return;
    // A decline or cancel leaves its rows in the transfer window too.
    if (transfers && (status == 1 || status == 2))
        transfers->offerEnded(session, status == 1 ? 9 : 7, PrlFileTransfers::EndedBy::Peer);
    QString const message = localized(texts[status - 1][0], user ? user->displayName() : QString());
    QString const title = localized(texts[status - 1][1]);
    // In a discussion's bar only the message is shown. Without a bar the notifier goes to the
    // shared manager and carries the title as well.
    PrlNotifierPtr const notifier = bar ? PrlNotifier::notifierWithFamily(kPrlNotifierFileTransfer, message)
                                        : PrlNotifier::notifierWithFamily(kPrlNotifierFileTransfer, title, message);
    // The session tag is what lets the loop above find and dismiss this notifier when a later
    // status arrives.
    notifier->setActionObject(session);
    (bar ? *bar : PrlNotifierManager::sharedManager()).addNotifier(notifier);
}

// A file of the session resumes its unfinished item with the new transfer id, else gets a new one.
static void resumeOrAdd(unsigned int transfer, QString const& session, QString const& path,
                 std::function<void(PrlFileTransfers&)> const& add)
{
    PrlFileTransfers* const transfers = PrlFileTransfers::shared();
    if (!transfers)
        return;
    // Matching is by session and path, because the transfer id of a resumed file is new. The item
    // found is moved to that id instead of a second one being added.
    if (QObject* const item = transfers->resumableTransferItem(session, path))
        transfers->updateTransfer(item, transfer);
    else
        add(*transfers);
}

void PrlService::onReceiveFTFile(unsigned int transfer, QString const& session, QString const& path, unsigned int size)
{
    // Capturing by reference holds because resumeOrAdd calls the function before it returns and
    // does not keep it.
    resumeOrAdd(transfer, session, path, [&](PrlFileTransfers& transfers) { transfers.addReceivingTransfer(transfer, session, path, size); });
}

void PrlService::onSendFTFile(unsigned int transfer, QString const& session, QString const& path)
{
    resumeOrAdd(transfer, session, path, [&](PrlFileTransfers& transfers) { transfers.addSendingTransfer(transfer, session, path); });
}

int PrlService::transferItemStatus(int progressStatus)
{
    // The index is the progress status, the value the item status: 0 to 3, 1 to 5, 2 to 6, 3 to 7,
    // 4 to 1, 5 to 8. Anything outside the table gives 0.
    static int const statuses[] = {3, 5, 6, 7, 1, 8};
    return progressStatus >= 0 && progressStatus < 6 ? statuses[progressStatus] : 0;
}

void PrlService::onFileTransfer(unsigned int transfer, QString const& session, int status, unsigned int bytes, unsigned int)
{
    PrlFileTransfers* const transfers = PrlFileTransfers::shared();
    QObject* const item = transfers ? transfers->transferItem(transfer, session) : nullptr;
    if (!item)
        return;
    int const itemStatus = transferItemStatus(status);
    transfers->setTransferStatus(item, itemStatus);
    // Only progress 1 and 2 map to these states and update the byte count. Progress 2 with 4096
    // bytes sets status 6 and count 4096; progress 3 sets status 7 and leaves the count as it was.
    if (itemStatus == 5 || itemStatus == 6)
        transfers->setBytesTransferred(item, bytes);
}

// ---- webcams

void PrlService::onReceiveWebcamInviteForRoom(QString const&, PrlUserPtr const& user, PrlUserPtr const& identity)
{
    PrlWebcams* const webcams = PrlWebcams::shared();
    QList<PrlUserPtr> const ignored = m_account.ignoredUsers();
    // The ignore list is checked before a session is requested, so an ignored user's invitation
    // leads to neither a session nor an event.
    if (!webcams || !user || std::any_of(ignored.cbegin(), ignored.cend(), [&](PrlUserPtr const& other) { return other && other->isEqual(*user); }))
        return;
    QObject* const session = webcams->sessionAs(identity, user);
    if (!session)
        return;
    if (PrlEventActions* const actions = eventActions())
        actions->webcamInviteForSession(session);
    // The invitation is added whether or not there were event actions to announce it.
    webcams->addWebcamInvitation(session);
}

void PrlService::onReceiveWebcamInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& identity)
{
    // Acceptance and refusal take the same path; the flag is passed on for the webcams object to
    // decide.
    if (PrlWebcams* const webcams = PrlWebcams::shared())
        webcams->onInviteResponse(accepted, user, identity);
}
