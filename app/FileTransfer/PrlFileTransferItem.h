#pragma once
// One file sent or received: its path, size, bytes moved, status and icon, the protocol's session
// and transfer id, and the controller that redraws it. Sizes and counts are 64-bit, so that files
// of 2 GiB and more show their true size and progress.

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class PrlFileTransferItem;

// Told when an item changes: a sender (the item) for a byte count, which may be thinned out; none
// for a status, which is drawn at once.
class PrlFileTransferDisplay {
public:
    virtual ~PrlFileTransferDisplay() = default;
    virtual void reloadProgress(PrlFileTransferItem const* sender) = 0;
};

class PrlFileTransferItem : public QObject {
    Q_OBJECT
public:
    enum Status {
        StatusUnknown = 0,
        StatusError = 1,
        StatusConnecting = 2,
        StatusConnected = 3,
        StatusWaitingForUser = 4,
        StatusSending = 5,
        StatusReceiving = 6,
        StatusCancelled = 7,
        StatusComplete = 8,
        // The offer was declined before any byte moved (an aborted status, as Cancelled).
        StatusDeclined = 9,
    };

    // A file to send: Waiting For User with the file's size and icon when the path is a regular
    // file, else Error with size 0 and the generic icon.
    static std::shared_ptr<PrlFileTransferItem> withLocalPath(unsigned int ftID, QString const& session, QString const& localPath);
    // A file to receive into the destination: Connecting, with the icon of its extension.
    static std::shared_ptr<PrlFileTransferItem> withDestinationPath(unsigned int ftID, QString const& session,
                                                                    QString const& destinationPath, std::int64_t size);
    // The icon theme's generic document icon, one for the process.
    static QIcon genericFileIcon();
    // An incoming item of the same id, session, path and size, with this one's status and bytes.
    std::shared_ptr<PrlFileTransferItem> copy() const;

    QString path() const { return m_filePath; }
    QString ftSession() const { return m_ftSession; }
    unsigned int ftID() const { return m_ftID; }
    void setFTID(unsigned int ftID) { m_ftID = ftID; }
    int status() const { return m_transferStatus; }
    QIcon icon() const { return m_icon; }
    std::int64_t fileSize() const { return m_fileSize; }
    std::int64_t bytesTransferred() const { return m_bytesTransferred; }
    bool hasLocalSender() const { return m_hasLocalSender; }
    void setHasLocalSender(bool local) { m_hasLocalSender = local; }
    // The other side's display name; empty when not known.
    QString peerName() const { return m_peerName; }
    void setPeerName(QString const& name) { m_peerName = name; }
    PrlFileTransferDisplay* displayDelegate() const { return m_displayDelegate; }
    void setDisplayDelegate(PrlFileTransferDisplay* delegate) { m_displayDelegate = delegate; }

    // Stores the count and asks for a throttled redraw.
    void setBytesTransferred(std::int64_t bytes);
    // Error and Cancelled are final; any other change is stored and redrawn at once.
    void setTransferStatus(int status);

    // Bytes moved over the size, in percent: not a number for 0 of 0.
    float percentTransferred() const;
    QString nameDisplayString() const;
    // "Connecting", "3.0GB of 3.0GB", ...: the row's status text.
    QString statusDisplayString() const;
    // Which way the file went, "Sent to echo" or "Received from echo"; empty without a peer.
    QString directionDisplayString() const;
    bool aborted() const
    {
        return m_transferStatus == StatusError || m_transferStatus == StatusCancelled || m_transferStatus == StatusDeclined;
    }
    bool complete() const { return m_transferStatus == StatusComplete; }
    // The extension, lower-cased, names an image type that Qt reads.
    bool isImageFile() const;

    // Asks the service to cancel the item's session, on both sides: Cancelled once the peer is
    // told, unchanged when nothing was left to cancel (every file arrived), Error when the
    // service refused (signed out). An aborted item has nothing to stop.
    void stopTransfer();
    // Shows the file in the file manager.
    void revealInFinder() const;

private:
    PrlFileTransferItem(unsigned int ftID, QString const& session, QString const& path);

    QString m_filePath;
    std::int64_t m_fileSize = 0;
    std::int64_t m_bytesTransferred = 0;
    int m_transferStatus = StatusUnknown;
    QIcon m_icon;
    bool m_hasLocalSender = false;
    QString m_peerName;
    QString m_ftSession;
    unsigned int m_ftID = 0;
    PrlFileTransferDisplay* m_displayDelegate = nullptr;
};
