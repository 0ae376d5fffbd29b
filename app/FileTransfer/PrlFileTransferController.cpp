/*
 * Keeps the list of file transfers, shows it in a window and adds lines about offers to their
 * discussions. Items live in two places: m_transfers finds them by session and ID, m_tasks holds
 * the rows in display order, and a finished row can leave the second while its item stays in the
 * first. An offer is noted per session before its files move; transfers take the peer's name from
 * it, and it is removed once it completes or ends, so it gets at most one closing line. The window
 * is built on the first showTransferWindow(), hence the null checks on its views elsewhere.
 */
#include "app/FileTransfer/PrlFileTransferController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/Alerts/PrlNotifier.h"
#include "app/Alerts/PrlNotifierManager.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Model/PrlDiscussion.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Values.h"
#include "platform/appframe/WindowController.h"

namespace {

QString localized(char const* english)
{
    return appframe::Bundle::main().localizedString(QString::fromLatin1(english), QString());
}

// Refreshes for byte counts closer together than this are skipped.
constexpr appframe::Duration progressUpdateInterval = std::chrono::milliseconds(100);

} // namespace

PrlFileTransferController& PrlFileTransferController::sharedController()
{
    // Held by a plain pointer, so it is not destroyed at program exit and items can keep it as
    // their delegate.
    static auto* const shared = new PrlFileTransferController;
    return *shared;
}

void PrlFileTransferController::install() { PrlFileTransfers::setShared(&sharedController()); }

PrlFileTransferController::PrlFileTransferController() = default;

PrlFileTransferController::~PrlFileTransferController()
{
    // Items are shared and may outlive the controller, so those still held by key are detached.
    // One that has another delegate by now is left alone.
    for (std::shared_ptr<PrlFileTransferItem> const& item : std::as_const(m_transfers))
        if (item->displayDelegate() == this)
            item->setDisplayDelegate(nullptr);
    if (PrlFileTransfers::shared() == this)
        PrlFileTransfers::setShared(nullptr);
}

QWidget* PrlFileTransferController::window() const { return m_window ? m_window->window() : nullptr; }

// The window: the list in a scroll area, the count line and the button that clears finished rows
// under it.
void PrlFileTransferController::showTransferWindow()
{
    if (!m_window) {
        auto* const window = new QWidget;
        window->setObjectName(QStringLiteral("FileTransfers"));
        window->setWindowTitle(localized("File Transfers"));
        window->resize(420, 300);
        m_scrollView = new QScrollArea(window);
        m_transferProgressView = new PrlFileTransferProgressView;
        m_fileTransferCountView = new QLabel(window);
        m_clearButton = new QPushButton(localized("Clear"), window);
        connect(m_clearButton, &QPushButton::clicked, this, [this] { clearCompletedTransfers(); });
        auto* const layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 6);
        layout->addWidget(m_scrollView, 1);
        auto* const bottom = new QHBoxLayout;
        bottom->setContentsMargins(8, 0, 8, 0);
        bottom->addWidget(m_fileTransferCountView, 1);
        bottom->addWidget(m_clearButton);
        layout->addLayout(bottom);
        // awakeFromNib() sets the frame's autosave name through m_window, so the window controller
        // must exist before it runs.
        m_window = std::make_unique<appframe::WindowController>(window);
        awakeFromNib();
    }
    updateTransferCount();
    m_window->showWindow();
}

void PrlFileTransferController::awakeFromNib()
{
    auto* const positioning = new FileTransferActivityMonitorPositioningView;
    m_scrollView->setWidget(positioning);
    positioning->setDocumentView(m_transferProgressView);
    positioning->setDocumentViewAlignment(6);
    positioning->setResizesDocumentView(true);
    m_scrollView->setBackgroundRole(QPalette::Base);
    QPalette white = m_scrollView->viewport()->palette();
    white.setColor(QPalette::Base, Qt::white);
    m_scrollView->viewport()->setPalette(white);
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_window->setWindowFrameAutosaveName(QStringLiteral("transfer window"));
    // The rows come from this object, so the data source has to be set before the first load.
    m_transferProgressView->setDataSource(this);
    m_transferProgressView->reloadData();
}

QString PrlFileTransferController::keyForFTSession(QString const& session, unsigned int ftID)
{
    // The ID is written as a signed number: 4294967295 in session s gives s:-1. The key contains
    // the ID, so changing the ID of a stored item means rekeying it, as updateTransfer() does.
    return QStringLiteral("%1:%2").arg(session).arg(static_cast<std::int32_t>(ftID));
}

void PrlFileTransferController::updateTransferCount()
{
    if (!m_fileTransferCountView)
        return;
    // Rows are counted, not the items in m_transfers, so cleared transfers drop out. Zero takes
    // the plural: 0 Transfers, 1 Transfer, 2 Transfers.
    qsizetype const count = m_tasks.size();
    m_fileTransferCountView->setText(appframe::format(localized(count == 1 ? "%d Transfer" : "%d Transfers"), count));
}

PrlFileTransferItem* PrlFileTransferController::addTransfer(std::shared_ptr<PrlFileTransferItem> const& item)
{
    // Comes first because the views used below exist only once the window has been built. A null
    // item therefore still opens the window.
    showTransferWindow();
    if (!item)
        return nullptr;
    QString const key = keyForFTSession(item->ftSession(), item->ftID());
    // A different item under the same key is about to lose its place in m_transfers. It is
    // detached now because the destructor, which walks m_transfers, would no longer reach it.
    if (std::shared_ptr<PrlFileTransferItem> const replaced = m_transfers.value(key); replaced && replaced != item)
        replaced->setDisplayDelegate(nullptr);
    m_transfers.insert(key, item);
    item->setDisplayDelegate(this);
    m_tasks.append(item);
    m_transferProgressView->reloadData();
    // A null sender gets past the interval check, so the count line and transfersChanged follow a
    // new row at once.
    reloadProgress(nullptr);
    scrollToLastRow();
    return item.get();
}

// The last row's bottom at the visible area's bottom, clamped to the scroll range.
void PrlFileTransferController::scrollToLastRow()
{
    QScrollBar* const bar = m_scrollView->verticalScrollBar();
    // With a list 500 high, a viewport of 260 and a viewHeight() of 60 this gives 300, which a
    // range ending at 240 cuts to 240.
    int const wanted = m_transferProgressView->height() - m_scrollView->viewport()->height() + m_transferProgressView->viewHeight();
    bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
}

void PrlFileTransferController::removeTransfer(PrlFileTransferItem* item)
{
    if (!item)
        return;
    m_transfers.remove(keyForFTSession(item->ftSession(), item->ftID()));
    // The two containers may hold the last references, so item must not be used after this line.
    m_tasks.removeIf([&](std::shared_ptr<PrlFileTransferItem> const& task) { return task.get() == item; });
    if (m_transferProgressView)
        m_transferProgressView->reloadData();
}

void PrlFileTransferController::removeAllTransfers()
{
    m_transfers.clear();
    m_tasks.clear();
    if (m_transferProgressView)
        m_transferProgressView->reloadData();
}

void PrlFileTransferController::updateTransfer(PrlFileTransferItem* item, unsigned int newID)
{
    if (!item)
        return;
    QString const key = keyForFTSession(item->ftSession(), item->ftID());
    // This copy keeps the item alive while it is under neither key. The old key has to be worked
    // out before setFTID(), as it is built from the ID being replaced. The row in m_tasks stays
    // where it is.
    std::shared_ptr<PrlFileTransferItem> const kept = m_transfers.value(key);
    if (kept.get() != item)
        return;  // not one of ours
    m_transfers.remove(key);
    item->setFTID(newID);
    m_transfers.insert(keyForFTSession(item->ftSession(), newID), kept);
}

PrlFileTransferItem* PrlFileTransferController::transferItemForFtID(unsigned int ftID, QString const& session) const
{
    return m_transfers.value(keyForFTSession(session, ftID)).get();
}

PrlFileTransferItem* PrlFileTransferController::resumableTransferItemForSessionID(QString const& session, QString const& path) const
{
    for (std::shared_ptr<PrlFileTransferItem> const& item : m_transfers)
        if (item->ftSession() == session && item->path() == path && item->percentTransferred() == 0.0f)
            return item.get();
    return nullptr;
}

void PrlFileTransferController::clearCompletedTransfers()
{
    // Only rows go. The items stay in m_transfers, where noteCompletion() still counts them toward
    // their offer and offerEnded() still sees that the session had transfers.
    m_tasks.removeIf([](std::shared_ptr<PrlFileTransferItem> const& item) { return item->aborted() || item->complete(); });
    updateTransferCount();
    if (m_transferProgressView)
        m_transferProgressView->reloadData();
}

void PrlFileTransferController::reloadProgress(PrlFileTransferItem const* sender)
{
    appframe::Duration const now = appframe::clockNow();
    // After a refresh at 1000 ms, a call at 1060 is dropped and one at 1100 passes. A dropped call
    // leaves the stored time untouched, so a steady stream of calls still refreshes at intervals.
    if (sender && m_lastProgressUpdateTime && now - *m_lastProgressUpdateTime < progressUpdateInterval)
        return;
    if (m_transferProgressView)
        m_transferProgressView->reloadProgress();
    m_lastProgressUpdateTime = now;
    updateTransferCount();
    emit transfersChanged();
}

// ---- the service bridge's calls

QObject* PrlFileTransferController::discussionForSessionID(QString const& session)
{
    for (PrlDiscussionPtr const& discussion : PrlDiscussionController::sharedController().discussions()) {
        if (!discussion)
            continue;
        // A session is tied to its discussion by a notifier that carries it as action object. Only
        // the first match is asked for its delegate; if that is no PrlDiscussion, the search moves
        // on to the next discussion.
        QList<PrlNotifierPtr> const notifiers = discussion->notifierManager().notifiersWithActionObject(session);
        if (!notifiers.isEmpty())
            if (auto* const owner = dynamic_cast<PrlDiscussion*>(notifiers.first()->delegate()))
                return owner;
    }
    return nullptr;
}

QObject* PrlFileTransferController::resumableTransferItem(QString const& session, QString const& path)
{
    return resumableTransferItemForSessionID(session, path);
}

void PrlFileTransferController::updateTransfer(QObject* item, unsigned int newID)
{
    // An object of another type casts to null, which the overload ignores.
    updateTransfer(qobject_cast<PrlFileTransferItem*>(item), newID);
}

void PrlFileTransferController::addReceivingTransfer(unsigned int id, QString const& session, QString const& destination, std::int64_t size)
{
    addTransferOfOffer(PrlFileTransferItem::withDestinationPath(id, session, destination, size));
}

void PrlFileTransferController::addSendingTransfer(unsigned int id, QString const& session, QString const& localPath)
{
    addTransferOfOffer(PrlFileTransferItem::withLocalPath(id, session, localPath));
}

PrlFileTransferItem* PrlFileTransferController::addTransferOfOffer(std::shared_ptr<PrlFileTransferItem> const& item)
{
    // noteOffer() has to come before this for the session. Without a noted offer value() returns a
    // default one, and the peer's name is empty.
    item->setPeerName(m_offers.value(item->ftSession()).peer);
    return addTransfer(item);
}

void PrlFileTransferController::noteOffer(QString const& session, QObject* discussion, QString const& peer, bool sending,
                                          QVariantMap const& files)
{
    // The keys of files are paths and the values sizes, which is how offerEnded() reads them. A
    // second offer for the same session replaces the first.
    if (!session.isEmpty())
        m_offers.insert(session, {discussion, peer, sending, files});
}

void PrlFileTransferController::offerEnded(QString const& session, int status, EndedBy by)
{
    auto const found = m_offers.constFind(session);
    if (found == m_offers.cend())
        return;
    // Copied because erase() invalidates the iterator. The offer is taken out before any row or
    // line is made, so a second end for the session does nothing.
    Offer const offer = *found;
    m_offers.erase(found);
    // A session with transfers has its rows already. Only an offer whose files never started gets
    // rows made here, to show how it ended.
    bool const moved = std::ranges::any_of(m_transfers, [&](auto const& item) { return item->ftSession() == session; });
    unsigned int id = s_firstOfferRowID;
    // IDs count down from s_firstOfferRowID so that each file gets its own key: three files use
    // that value, one less and two less. With equal IDs each item would push the one before it off
    // its key.
    for (auto file = offer.files.cbegin(); !moved && file != offer.files.cend(); ++file, --id) {
        std::shared_ptr<PrlFileTransferItem> const item =
            offer.sending ? PrlFileTransferItem::withLocalPath(id, session, file.key())
                          : PrlFileTransferItem::withDestinationPath(id, session, file.key(), file.value().toLongLong());
        // Name and status are set ahead of addTransfer(), which loads the rows and has to find
        // them in place.
        item->setPeerName(offer.peer);
        item->setTransferStatus(status);
        addTransfer(item);
    }
    // An end that came from the other side adds no line here.
    if (by == EndedBy::ThisSide)
        addEndedLine(offer, status);
}

void PrlFileTransferController::addEndedLine(Offer const& offer, int status)
{
    // Declining is tested before the direction, which only chooses between the two cancel texts.
    addLine(offer, status == PrlFileTransferItem::StatusDeclined ? "You have declined the file transfer from %@."
                   : offer.sending                               ? "You have cancelled the file transfer to %@."
                                                                 : "You have cancelled the file transfer from %@.");
}

void PrlFileTransferController::addLine(Offer const& offer, char const* text)
{
    // Without a discussion to write to, the line is dropped; the rows do not depend on it.
    if (auto* const discussion = qobject_cast<PrlDiscussion*>(offer.discussion.data()))
        discussion->addNotifier(PrlNotifier::notifierWithFamily(kPrlNotifierFileTransfer, appframe::format(localized(text), offer.peer)));
}

void PrlFileTransferController::noteCompletion(QString const& session)
{
    auto const found = m_offers.constFind(session);
    if (found == m_offers.cend())
        return;
    // For an offer of three files, two complete ones give 2 < 3 and the offer waits; the third
    // brings 3, which adds the line and removes the offer. Files of the session that were stopped
    // or failed do not count as done.
    auto const done = std::ranges::count_if(m_transfers, [&](auto const& item) { return item->ftSession() == session && item->complete(); });
    if (done < found->files.size())
        return;
    Offer const offer = *found;
    m_offers.erase(found);
    addLine(offer, offer.sending ? "The file transfer to %@ is complete." : "The file transfer from %@ is complete.");
}

QObject* PrlFileTransferController::transferItem(unsigned int id, QString const& session) { return transferItemForFtID(id, session); }

void PrlFileTransferController::setTransferStatus(QObject* item, int status)
{
    auto* const transfer = qobject_cast<PrlFileTransferItem*>(item);
    if (!transfer)
        return;
    transfer->setTransferStatus(status);
    // Completion is checked on status changes; setBytesTransferred() makes no such check.
    if (transfer->complete())
        noteCompletion(transfer->ftSession());
}

void PrlFileTransferController::setBytesTransferred(QObject* item, std::int64_t bytes)
{
    if (auto* const transfer = qobject_cast<PrlFileTransferItem*>(item))
        transfer->setBytesTransferred(bytes);
}

// ---- the list's data source

PrlFileTransferItem* PrlFileTransferController::taskAt(int row) const
{
    // Row numbers come from the view. One outside the list yields null, which the callers treat as
    // no task.
    return row >= 0 && row < m_tasks.size() ? m_tasks[row].get() : nullptr;
}

int PrlFileTransferController::numberOfTasksForFileTransferProgressView(PrlFileTransferProgressView&) { return int(m_tasks.size()); }

QVariant PrlFileTransferController::fileTransferProgressView(PrlFileTransferProgressView&, QString const& ident, int row)
{
    PrlFileTransferItem const* const item = taskAt(row);
    if (!item)
        return {};
    if (ident == QLatin1String("title"))
        return item->nameDisplayString();
    if (ident == QLatin1String("progress"))
        return double(item->percentTransferred());
    // With no direction text the format would leave a bare colon in front, so the status then
    // stands alone.
    if (ident == QLatin1String("description"))
        return item->directionDisplayString().isEmpty()
                   ? item->statusDisplayString()
                   : appframe::format(localized("%@: %@"), item->directionDisplayString(), item->statusDisplayString());
    if (ident == QLatin1String("complete"))
        return item->complete();
    if (ident == QLatin1String("aborted"))
        return item->aborted();
    if (ident == QLatin1String("icon"))
        return item->icon();
    return {};
}

void PrlFileTransferController::userRequestedCancelForTaskAtRow(PrlFileTransferProgressView&, int row)
{
    PrlFileTransferItem* const item = taskAt(row);
    if (!item)
        return;
    item->stopTransfer();
    // Only an item that now reads as cancelled ends the offer. The offer covers the whole session,
    // so cancelling one of several files removes it, and files that finish later add no completion
    // line. As the session has a transfer, offerEnded() adds just the line and no rows.
    if (item->status() == PrlFileTransferItem::StatusCancelled)
        offerEnded(item->ftSession(), PrlFileTransferItem::StatusCancelled, EndedBy::ThisSide);
}

void PrlFileTransferController::userRequestedRevealForTaskAtRow(PrlFileTransferProgressView&, int row)
{
    if (PrlFileTransferItem const* const item = taskAt(row))
        item->revealInFinder();
}
