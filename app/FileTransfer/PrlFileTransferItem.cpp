/*
 * Keeps the state of one transfer and turns it into the texts, icon and percentage that a row
 * draws. One of two factories builds the item, for sending or for receiving; the setters then
 * store each change and call the display delegate, if there is one, which reads the new values
 * back through the getters. An aborted status is frozen, so a late report cannot revive the item.
 * stopTransfer() lets the service's answer decide which status the item ends in.
 */
#include "app/FileTransfer/PrlFileTransferItem.h"

#include <QFileInfo>
#include <QImageReader>

#include "app/Services/PrlServiceRequests.h"
#include "app/UI/PrlFileAdditions.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Values.h"
#include "platform/desktop/Workspace.h"

namespace {

QString localized(char const* english)
{
    return appframe::Bundle::main().localizedString(QString::fromLatin1(english), QString());
}

} // namespace

PrlFileTransferItem::PrlFileTransferItem(unsigned int ftID, QString const& session, QString const& path)
    : m_filePath(path), m_ftSession(session), m_ftID(ftID)
{
}

std::shared_ptr<PrlFileTransferItem> PrlFileTransferItem::withLocalPath(unsigned int ftID, QString const& session, QString const& localPath)
{
    std::shared_ptr<PrlFileTransferItem> item(new PrlFileTransferItem(ftID, session, localPath));
    item->m_hasLocalSender = true;
    QFileInfo const file(localPath);
    // A folder or a missing path fails this test, and since Error is final, such an item can never
    // start later. The fields are written directly because no delegate can be attached yet.
    if (file.isFile()) {
        item->m_fileSize = file.size();
        item->m_icon = platform::desktop::Workspace::shared().iconForFile(localPath);
        item->m_transferStatus = StatusWaitingForUser;
    } else {
        item->m_icon = genericFileIcon();
        item->m_transferStatus = StatusError;
    }
    return item;
}

std::shared_ptr<PrlFileTransferItem> PrlFileTransferItem::withDestinationPath(unsigned int ftID, QString const& session,
                                                                              QString const& destinationPath, std::int64_t size)
{
    std::shared_ptr<PrlFileTransferItem> item(new PrlFileTransferItem(ftID, session, destinationPath));
    item->m_fileSize = size;
    // The file need not exist yet, so the icon comes from the name alone: "a.tar.gz" is looked up
    // as "gz".
    item->m_icon = platform::desktop::Workspace::shared().iconForFileType(QFileInfo(destinationPath).suffix());
    item->m_transferStatus = StatusConnecting;
    return item;
}

QIcon PrlFileTransferItem::genericFileIcon()
{
    // Looked up on the first call, not at load time, and shared by later calls.
    static QIcon const generic = platform::desktop::Workspace::shared().iconForFileType(QString());
    return generic;
}

std::shared_ptr<PrlFileTransferItem> PrlFileTransferItem::copy() const
{
    // The receiving factory leaves out the peer's name, the local-sender flag and the delegate, so
    // changes to the copy redraw nothing until a delegate is set.
    std::shared_ptr<PrlFileTransferItem> copied = withDestinationPath(m_ftID, m_ftSession, m_filePath, m_fileSize);
    copied->m_transferStatus = m_transferStatus;
    copied->m_bytesTransferred = m_bytesTransferred;
    return copied;
}

void PrlFileTransferItem::setBytesTransferred(std::int64_t bytes)
{
    m_bytesTransferred = bytes;
    if (m_displayDelegate)
        m_displayDelegate->reloadProgress(this);
}

void PrlFileTransferItem::setTransferStatus(int status)
{
    // A repeated status stops here and costs no redraw. Complete is not covered by aborted(), so
    // it can still be replaced.
    if (status == m_transferStatus || aborted())
        return;
    m_transferStatus = status;
    if (m_displayDelegate)
        m_displayDelegate->reloadProgress(nullptr);
}

float PrlFileTransferItem::percentTransferred() const
{
    // Dividing as double keeps 64-bit counts from being cut to whole numbers: 1610612736 of
    // 3221225472 bytes gives 50. The result is not held to 100.
    return float(double(m_bytesTransferred) / double(m_fileSize) * 100.0);
}

QString PrlFileTransferItem::nameDisplayString() const { return QFileInfo(m_filePath).fileName(); }

QString PrlFileTransferItem::statusDisplayString() const
{
    switch (m_transferStatus) {
    case StatusError:
        return localized("Error");
    case StatusConnecting:
        return localized("Connecting");
    case StatusConnected:
        return localized("Connected");
    case StatusWaitingForUser:
        return localized("Waiting For User");
    case StatusSending:
    case StatusReceiving:
        return appframe::format(localized("%@ of %@"), PrlAdditions::bytesAsString(m_bytesTransferred),
                                PrlAdditions::bytesAsString(m_fileSize));
    case StatusCancelled:
        return localized("Canceled");
    case StatusComplete:
        return localized("Complete");
    case StatusDeclined:
        return localized("Declined");
    default:
        return localized("Status Unknown");
    }
}

QString PrlFileTransferItem::directionDisplayString() const
{
    // Neither factory sets the peer, so this stays empty until setPeerName() is called.
    if (m_peerName.isEmpty())
        return {};
    return appframe::format(localized(m_hasLocalSender ? "Sent to %@" : "Received from %@"), m_peerName);
}

bool PrlFileTransferItem::isImageFile() const
{
    QString const extension = QFileInfo(m_filePath).suffix().toLower();
    // Only the name is looked at, not the content: "Photo.JPG" is tested as "jpg". The list
    // depends on the image plugins Qt finds.
    return !extension.isEmpty() && QImageReader::supportedImageFormats().contains(extension.toLatin1());
}

void PrlFileTransferItem::stopTransfer()
{
    if (aborted())
        return;
    PrlServiceRequests* const service = PrlServiceRequests::shared();
    // Having no service at all counts as a refusal. A complete item also gets this far, since only
    // aborted ones return above.
    switch (service ? service->cancelFileTransfer(m_ftSession) : PrlServiceRequests::TransferCancel::Refused) {
    case PrlServiceRequests::TransferCancel::Sent:
        setTransferStatus(StatusCancelled);
        break;
    case PrlServiceRequests::TransferCancel::NothingLeft:
        break;
    case PrlServiceRequests::TransferCancel::Refused:
        // Nobody was told: the row does not claim a cancel.
        setTransferStatus(StatusError);
        break;
    }
}

void PrlFileTransferItem::revealInFinder() const
{
    if (!m_filePath.isEmpty())
        platform::desktop::Workspace::shared().showInFileManager(m_filePath);
}
