#pragma once
// Moves the bytes of files between two clients over HTTP for the file-transfer module. Every
// transfer is a numbered channel: a server channel waits for the embedded file server to serve or
// take the file, a client channel runs one request through the HTTP client, to the peer's file
// server or to the relay server. Progress, completion and failure of every channel reach one
// observer. A file being received is written under a temporary name beside its save path, takes
// no byte past its offered size, and takes the save path only when it is complete and nothing
// stands there (else the next free variant of the name).

#include "kalo/FileTransfer/KALOFileTransferService.h"
#include "kalo/Transport/KALOHttpClient.h"
#include "nyx/Events/NyxTimer.h"

#include <map>
#include <functional>
#include <set>
#include <string>
#include <vector>

class KALOService;
class KALODataXfer;
class KALOP2PModule;

class KALODataXferObserver : public virtual NyxObject {
public:
    virtual void OnDataTransferred(unsigned int id, int status, unsigned int done, unsigned int total,
                                   NyxSharedPtr<NyxString> session) = 0;
    virtual void OnDataTransferError(unsigned int id, int error) = 0;
};

// Hands the file server's reports to the data transfer while it lives.
class KALODataXferFileTransferServiceObserver : public KALOFileTransferServiceObserver {
public:
    explicit KALODataXferFileTransferServiceObserver(NyxWeakPtr<KALODataXfer> owner) : m_owner(std::move(owner)) {}
    void OnFileTransferProgress(unsigned int id, NyxHTTPMessageExchangeStatus status, unsigned int done,
                                unsigned int total) override;
    void OnFileTransferDownloadComplete(unsigned int) override {}
    void OnFileTransferUploadComplete(unsigned int) override {}
    void OnFileTransferTimeout(unsigned int) override {}

private:
    NyxWeakPtr<KALODataXfer> m_owner;
};

class KALODataXfer : public virtual NyxObject {
public:
    enum DATAXFER_TYPE : int { XferDirectDownload = 1, XferDirectUpload = 2, XferRelay = 3 };
    enum DATAXFER_DIRECTION : int { XferSend = 0, XferReceive = 1 };
    enum XFER_STATUS : int {
        XferStarted = 0,
        XferInProgress = 1,
        XferSending = 2,
        XferReceiving = 3,
        XferCompleted = 4,
        XferFailed = 5,
        XferCancelled = 6,
    };
    enum XFER_ERROR : int { XferError = 0x0FFF0000 };
    static constexpr unsigned int s_firstChannelId = 100;
    // "notes (1).txt" … "notes (999).txt" are tried when "notes.txt" is taken.
    static constexpr int s_maxNameVariants = 999;

    // The path, or its first variant "name (n).ext", that is neither taken nor on disk; "" when
    // every variant is.
    static std::string freePath(std::string const& path, std::set<std::string> const& taken = {});

    // How a received file is made durable: its part file is synced before it takes its name, and
    // the folder after, each given as a descriptor and the path it stands for; 0 when synced, else
    // -1 with errno set. fsync by default; a test puts its own in place to see or fail the syncs,
    // and an empty one puts fsync back.
    using FileSync = std::function<int(int fd, std::string const& path)>;
    static void setFileSyncForTesting(FileSync sync);

    class XferChannel : public NyxEventListener {
    public:
        static char const* const TimerEventNoResponse;
        enum Kind : int { Unset = 0, Server = 1, Client = 2 };

        XferChannel(NyxWeakPtr<KALODataXfer> owner);
        ~XferChannel() override;
        void processEvent(NyxSharedPtr<NyxEvent> event) override;
        void startTimerNoResponse();
        void stopTimerNoResponse();
        // Measured on the monotonic interval clock.
        bool hasTimeoutExceeded() const;
        void touch();

        unsigned int id = 0;
        int kind = Unset;
        int state = 2;
        NyxSharedPtr<NyxString> firstText;
        NyxSharedPtr<NyxString> secondText;
        NyxSharedPtr<KALOHttpClient> client;
        NyxSharedPtr<NyxString> session;
        NyxSharedPtr<NyxString> token;
        NyxSharedPtr<NyxString> displayName;
        NyxSharedPtr<NyxDataSource> source;
        NyxWeakPtr<KALODataXfer> owner;
        unsigned int timerInterval = 5;
        unsigned int noResponseLimit = 15;
        NyxSharedPtr<NyxTimer> timer;
        unsigned int lastActivity = 0;  // interval ticks
        // A file being received: where it goes once complete (the path it took, once it did),
        // the temporary file that takes it meanwhile, and the size offered for it.
        std::string savePath;
        std::string partPath;
        long long offeredSize = 0;
    };

    class XferServerChannel : public XferChannel {
    public:
        using XferChannel::XferChannel;
        int serving = 0;
        NyxSharedPtr<NyxString> shortcut = NyxString::make("");
    };

    KALODataXfer();
    ~KALODataXfer() override;

    void Initialize(NyxWeakPtr<KALOService> service);
    // Both drop every channel.
    void Shutdown();
    void Cleanup() { Shutdown(); }
    void SetObserver(NyxWeakPtr<KALODataXferObserver> observer) { m_observer = std::move(observer); }
    bool GetXferType(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote, DATAXFER_DIRECTION direction,
                     DATAXFER_TYPE& type);
    bool SendFile(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote, DATAXFER_TYPE& type,
                  NyxSharedPtr<NyxString> path, NyxSharedPtr<NyxString> uploadURL, NyxSharedPtr<NyxFileDataSource> source,
                  NyxSharedPtr<NyxString>& url, unsigned int& id, NyxSharedPtr<NyxString> session, NyxError& error);
    bool GetFile(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote, DATAXFER_TYPE& type,
                 NyxSharedPtr<NyxString> downloadURL, NyxSharedPtr<NyxString> path,
                 NyxSharedPtr<NyxFileDataSource> source, NyxSharedPtr<NyxString>& url, unsigned int& id,
                 NyxSharedPtr<NyxString> session, NyxError& error);
    bool CloseChannel(unsigned int id);
    bool Cancel(unsigned int id);
    NyxSharedPtr<XferChannel> GetXferChannel(unsigned int id) const;
    static int MapXferStatus(XFER_STATUS status);
    static XFER_STATUS MapNyxHTTPMessageStatus(int status);
    void updateFileTransferStatus(unsigned int id, int status, unsigned int done, unsigned int total);
    void fileTransferError(unsigned int id);
    // The login cookies, only for a request to the configured relay host; false (and nothing
    // set) for any other host.
    bool setRequestCookies(NyxSharedPtr<OrvHTTPRequest> request);
    NyxSharedPtr<NyxString> getRelayServerIPAddress() const;
    // Every address of the configured relay host as dotted text, in the order the lookup gives
    // them; none when it does not resolve.
    std::vector<std::string> relayServerAddresses() const;
    // "https://<relay host>/relay?token=…&sender=…&recver=…"; "" when the relay host does not
    // resolve.
    NyxSharedPtr<NyxString> generateRelayServerUrl(NyxSharedPtr<NyxString> sender, NyxSharedPtr<NyxString> receiver,
                                                   NyxSharedPtr<NyxString> token) const;
    // The same with another path before "token=": "/relay?" uploads, "/?" downloads. The relay
    // host may carry a port ("host:port"); the account names and the token are percent-encoded.
    NyxSharedPtr<NyxString> relayServerUrl(char const* path, NyxSharedPtr<NyxString> sender,
                                           NyxSharedPtr<NyxString> receiver, NyxSharedPtr<NyxString> token) const;
    // Whether the URL may be asked for a direct transfer with the contact: http to the address of
    // the contact's usable peer link (never this host or its local link), with the path of a
    // file server's shortcut and no query.
    bool isPeerFileServerUrl(NyxSharedPtr<KALOIdentity> const& remote, NyxSharedPtr<NyxString> const& url) const;
    int fileServerPort() const { return m_fileServer ? m_fileServer->listeningPort() : 0; }

private:
    NyxSharedPtr<KALOP2PModule> peerLinks() const;
    NyxSharedPtr<NyxString> relayHost() const;
    NyxSharedPtr<XferChannel> findChannel(unsigned int id) const;
    // A channel under the next id, filled in and set up, not yet registered.
    NyxSharedPtr<XferChannel> newChannel(bool server, NyxSharedPtr<NyxString> const& first,
                                         NyxSharedPtr<NyxString> const& second, NyxSharedPtr<NyxString> const& session,
                                         NyxSharedPtr<NyxFileDataSource> const& source);
    // Starts a client channel's request: the upload of the source, or the download into it.
    void startClient(NyxSharedPtr<XferChannel> const& channel, DATAXFER_TYPE type, NyxSharedPtr<NyxString> const& text,
                     bool upload, NyxSharedPtr<NyxDataSource> const& source, NyxError& error);
    // Opens the temporary file beside the save path that a received file goes into.
    NyxSharedPtr<NyxFileDataSource> openPart(XferChannel& channel, NyxSharedPtr<NyxFileDataSource> const& offered);
    // Ends a channel's exchange: drops its client, closes its data source and stops its timer;
    // a received file takes its save path when complete and is otherwise handed, still open, to
    // the part-file remover, so that the loop never waits on the disk for it.
    bool finish(XferChannel& channel, bool succeeded);

    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxWeakPtr<KALOService> m_service;
    NyxWeakPtr<KALODataXferObserver> m_observer;
    NyxSharedPtr<KALOFileTransferService> m_fileServer;
    NyxSharedPtr<KALODataXferFileTransferServiceObserver> m_fileServerObserver;
    std::map<unsigned int, NyxSharedPtr<XferChannel>> m_channels;
    unsigned int m_nextChannelId = s_firstChannelId;
};
