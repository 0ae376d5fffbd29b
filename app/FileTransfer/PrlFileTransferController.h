#pragma once
// The file-transfer window: every file sent or received in this run, one row each, with a count
// line and a button that clears finished rows. The service bridge reaches it as the installed
// PrlFileTransfers; items stay registered under "session:id" (the id as signed 32-bit text) until
// the process ends, also once cleared from the list. Byte counts redraw at most every 0.1 s (on
// the interval clock), statuses and new rows at once.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "app/FileTransfer/PrlFileTransferItem.h"
#include "app/FileTransfer/PrlFileTransferProgressView.h"
#include "app/Services/PrlSessionCollaborators.h"
#include "platform/appframe/RunLoop.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace appframe {
class WindowController;
}

class PrlFileTransferController : public QObject,
                                  public PrlFileTransfers,
                                  public PrlFileTransferDisplay,
                                  public PrlFileTransferProgressViewDataSource {
    Q_OBJECT
public:
    static PrlFileTransferController& sharedController();
    // Installs the shared controller as the bridge's PrlFileTransfers.
    static void install();
    PrlFileTransferController();
    ~PrlFileTransferController() override;

    // Builds the window on first use, updates the count line, brings the window to the front.
    void showTransferWindow();
    QWidget* window() const;
    bool isWindowLoaded() const { return m_window != nullptr; }
    PrlFileTransferProgressView* transferProgressView() const { return m_transferProgressView; }
    QLabel* fileTransferCountView() const { return m_fileTransferCountView; }
    QScrollArea* scrollView() const { return m_scrollView; }
    QPushButton* clearButton() const { return m_clearButton; }

    static QString keyForFTSession(QString const& session, unsigned int ftID);
    void updateTransferCount();
    // Shows the window (also for null), registers the item (replacing one of its key), appends
    // its row and scrolls to it; the item, or null.
    PrlFileTransferItem* addTransfer(std::shared_ptr<PrlFileTransferItem> const& item);
    void removeTransfer(PrlFileTransferItem* item);
    void removeAllTransfers();
    // Re-keys the item under the new id; its row and status stay.
    void updateTransfer(PrlFileTransferItem* item, unsigned int newID);
    PrlFileTransferItem* transferItemForFtID(unsigned int ftID, QString const& session) const;
    // A registered item of the session and path that has not moved a byte yet; null when none.
    PrlFileTransferItem* resumableTransferItemForSessionID(QString const& session, QString const& path) const;
    // Removes the aborted and complete rows; their items stay registered.
    void clearCompletedTransfers();
    // The items shown, in row order.
    QList<std::shared_ptr<PrlFileTransferItem>> tasks() const { return m_tasks; }

    // PrlFileTransferDisplay
    void reloadProgress(PrlFileTransferItem const* sender) override;

    // PrlFileTransfers, for the service bridge
    QObject* discussionForSessionID(QString const& session) override;
    QObject* resumableTransferItem(QString const& session, QString const& path) override;
    void updateTransfer(QObject* item, unsigned int newID) override;
    void addReceivingTransfer(unsigned int id, QString const& session, QString const& destination, std::int64_t size) override;
    void addSendingTransfer(unsigned int id, QString const& session, QString const& localPath) override;
    QObject* transferItem(unsigned int id, QString const& session) override;
    void setTransferStatus(QObject* item, int status) override;
    void setBytesTransferred(QObject* item, std::int64_t bytes) override;
    void noteOffer(QString const& session, QObject* discussion, QString const& peer, bool sending,
                   QVariantMap const& files) override;
    void offerEnded(QString const& session, int status, EndedBy by) override;

    // PrlFileTransferProgressViewDataSource
    int numberOfTasksForFileTransferProgressView(PrlFileTransferProgressView& view) override;
    QVariant fileTransferProgressView(PrlFileTransferProgressView& view, QString const& ident, int row) override;
    void userRequestedCancelForTaskAtRow(PrlFileTransferProgressView& view, int row) override;
    void userRequestedRevealForTaskAtRow(PrlFileTransferProgressView& view, int row) override;

signals:
    // The window drew a change: a new row, a status, or a byte count (as thinned out for drawing).
    void transfersChanged();

private:
    // An offer this run made or received, until it ends.
    struct Offer {
        QPointer<QObject> discussion;
        QString peer;
        bool sending = false;
        QVariantMap files;  // path (sent) or name (received) to size
    };
    // The ids of the rows of an offer that moved no file: counted down from the top, where the
    // library's transfer ids never reach.
    static constexpr unsigned int s_firstOfferRowID = 0xFFFFFFFFu;

    // A new item of the transfer with the offer's peer and direction.
    PrlFileTransferItem* addTransferOfOffer(std::shared_ptr<PrlFileTransferItem> const& item);
    // The line in the offer's discussion that this side ended it.
    static void addEndedLine(Offer const& offer, int status);
    // A line in the offer's discussion, the text's "%@" the peer.
    static void addLine(Offer const& offer, char const* text);
    // Once every file of the session's offer is complete, its discussion says so, once.
    void noteCompletion(QString const& session);
    void awakeFromNib();
    void scrollToLastRow();
    PrlFileTransferItem* taskAt(int row) const;

    std::unique_ptr<appframe::WindowController> m_window;
    PrlFileTransferProgressView* m_transferProgressView = nullptr;
    QLabel* m_fileTransferCountView = nullptr;
    QScrollArea* m_scrollView = nullptr;
    QPushButton* m_clearButton = nullptr;
    QHash<QString, std::shared_ptr<PrlFileTransferItem>> m_transfers;
    QList<std::shared_ptr<PrlFileTransferItem>> m_tasks;
    QHash<QString, Offer> m_offers;
    std::optional<appframe::Duration> m_lastProgressUpdateTime;
};
