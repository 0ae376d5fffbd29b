#pragma once
// The small HTTP server through which a client serves files to its peers (GET and HEAD) and
// takes files from them (POST), each under a shortcut name. Every shortcut carries 128 random
// bits, so that a host that reaches the port can neither guess a shared file nor write into an
// accepted one. Each file yields data for at most two requests. The HTTP exchange is the embedded
// server instance's, one per accepted connection; this is its delegate and observer.

#include "kalo/HTTP/NyxHTTPServerInstance.h"
#include "kalo/Modules/PeerToPeer/KALOConnectionListener.h"
#include "kalo/Records/KALOIdentity.h"

#include <functional>
#include <map>
#include <set>
#include <vector>

class KALOFileTransferService;

// The exchange statuses that the service reports.
enum KALOFileTransferStatus : int { FTStatus_Started = 0, FTStatus_Failed = 4, FTStatus_Completed = 5 };

class KALOFileTransferServiceObserver : public virtual NyxObject {
public:
    virtual void OnFileTransferProgress(unsigned int id, NyxHTTPMessageExchangeStatus status, unsigned int done,
                                        unsigned int total) = 0;
    virtual void OnFileTransferDownloadComplete(unsigned int id) = 0;
    virtual void OnFileTransferUploadComplete(unsigned int id) = 0;
    virtual void OnFileTransferTimeout(unsigned int id) = 0;
};

enum KALOSharedFileType : int { KALOSharedFile_Unspecified = 0 };

class KALOSharedFile : public NyxObject {
public:
    explicit KALOSharedFile(NyxSharedPtr<NyxFileDataSource> source);
    KALOSharedFile(KALOSharedFileType type, NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> target,
                   NyxSharedPtr<NyxString> url, NyxSharedPtr<NyxString> shortcut);

    KALOSharedFileType GetType() const { return m_type; }
    unsigned int GetID() const { return m_id; }
    void SetID(unsigned int id) { m_id = id; }
    NyxSharedPtr<NyxFileDataSource> GetDataSource() const { return m_source; }
    void SetDataSource(NyxSharedPtr<NyxFileDataSource> source) { m_source = std::move(source); }
    NyxSharedPtr<NyxString> GetShortcut() const { return m_shortcut; }
    NyxSharedPtr<NyxString> GetURL() const { return m_url; }
    void SetURL(NyxSharedPtr<NyxString> url) { m_url = std::move(url); }
    NyxSharedPtr<KALOIdentity> GetSender() const { return m_sender; }
    NyxSharedPtr<KALOIdentity> GetTargetUser() const { return m_target; }
    void SetSharing(NyxSharedPtr<KALOIdentity> sender, NyxSharedPtr<KALOIdentity> target);
    // "Parlane.<sender>.<seconds>.<22 random URL-safe characters>.<file name>"; false when no
    // random bytes could be had.
    bool GenerateShortcut();
    // Uses one of the file's two data requests; false when none is left.
    bool GrantRequest();

private:
    KALOSharedFileType m_type = KALOSharedFile_Unspecified;
    NyxSharedPtr<NyxFileDataSource> m_source;
    NyxSharedPtr<KALOIdentity> m_sender;
    NyxSharedPtr<KALOIdentity> m_target;
    NyxSharedPtr<NyxString> m_timeStamp;
    NyxSharedPtr<NyxString> m_shortcut;
    NyxSharedPtr<NyxString> m_url;
    unsigned int m_id = 0;
    unsigned int m_grantsLeft = 2;
};

enum OrvFTSessionState : int {
    FTSession_Invited = 0,
    FTSession_Accepted = 1,
    FTSession_Declined = 2,
    FTSession_Cancelled = 3,
    FTSession_Failed = 4,
};

using OrvFTFilesMap = std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxFileDataSource>, NyxString::less>;

// One file-transfer invitation as the file-transfer module keeps it.
class OrvFTSession : public NyxObject {
public:
    enum Role : int { None = 0, Sender = 1, Receiver = 2 };

    int role = None;
    OrvFTSessionState state = FTSession_Invited;
    NyxSharedPtr<KALOIdentity> local;
    NyxSharedPtr<KALOIdentity> remote;
    OrvFTFilesMap files;
    unsigned int transferId = 0;
    int transferType = 0;
    // Receiver: when the current file's offer arrived (interval ticks).
    unsigned int directOfferAt = 0;
    // The offered name of the file that the current channel moves: it leaves the files under
    // this name, whatever name it is saved under.
    NyxSharedPtr<NyxString> currentFile;
    // Sender: the file its file server last served whole (at most one), kept until the receiver
    // moves on: bytes sent may still be lost on their way, and the receiver's request for the
    // relay then offers the file again.
    OrvFTFilesMap served;
};

// Hands the server instances' questions to the service while it lives.
class KALOFileTransferService_HTTPServerDelegateImp : public NyxHTTPServerDelegate {
public:
    explicit KALOFileTransferService_HTTPServerDelegateImp(NyxWeakPtr<KALOFileTransferService> service)
        : m_service(std::move(service))
    {
    }
    void ValidateRequest(NyxSharedPtr<NyxHTTPRequest> request, int& status, unsigned int& id, int& flags) override;
    void GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& resource,
                               unsigned int id) override;
    void PostResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, int& result, unsigned int id) override;
    void GetContentStorageForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& storage,
                                     unsigned int id) override;

private:
    NyxWeakPtr<KALOFileTransferService> m_service;
};

class KALOFileTransferService : public NyxHTTPServerObserver {
public:
    // At most this many connections are served at once; more are closed at once.
    static constexpr std::size_t s_maxConnections = 64;

    KALOFileTransferService();
    ~KALOFileTransferService() override;

    void SetObserver(NyxWeakPtr<KALOFileTransferServiceObserver> observer) { m_observer = std::move(observer); }
    int Startup(std::vector<short> const& ports);
    NyxSharedPtr<NyxString> ShareFileForUser(NyxSharedPtr<NyxFileDataSource> source, NyxSharedPtr<KALOIdentity> sender,
                                             NyxSharedPtr<KALOIdentity> target, unsigned int id);
    NyxSharedPtr<NyxString> AcceptFileFromUser(NyxSharedPtr<NyxFileDataSource> source, NyxSharedPtr<KALOIdentity> sender,
                                               NyxSharedPtr<KALOIdentity> target, unsigned int id);
    int GetDownloadURLForShortcut(NyxSharedPtr<NyxString> shortcut, NyxSharedPtr<NyxString>& url) const;
    int GetUploadURLForShortcut(NyxSharedPtr<NyxString> shortcut, NyxSharedPtr<NyxString>& url) const;
    void StopSharingFile(NyxSharedPtr<NyxString> shortcut);
    void StopFileAccept(NyxSharedPtr<NyxString> shortcut);
    // Releases the server instances whose connections have gone.
    void ProcessIdleEvents();
    int listeningPort() const { return m_listener ? m_listener->getPort() : 0; }

    void OnNewRequest(NyxSharedPtr<NyxHTTPServerInstance> instance, NyxSharedPtr<NyxHTTPRequest> request,
                      unsigned int id) override;
    void OnRequestProgress(unsigned int id, NyxHTTPMessageExchangeStatus status, long long done, long long total) override;
    void OnRequestComplete(unsigned int id, NyxSharedPtr<NyxHTTPServerInstance> instance, int result) override;
    void OnDisconnect(unsigned int id, NyxSharedPtr<NyxHTTPServerInstance> instance) override;
    void OnReceiveRequestError(unsigned int id, NyxSharedPtr<NyxHTTPServerInstance> instance, int error) override;

    void ValidateRequest(NyxSharedPtr<NyxHTTPRequest> request, int& status, unsigned int& id, int& flags);
    void GetResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& resource, unsigned int id);
    void PostResourceForRequest(NyxSharedPtr<NyxHTTPRequest> request, int& result, unsigned int id);
    void GetContentStorageForRequest(NyxSharedPtr<NyxHTTPRequest> request, NyxSharedPtr<NyxDataSource>& storage,
                                     unsigned int id);

    static void OrvFTServiceCallback_ListenerAcceptor(NyxSharedPtr<NyxNetworkConnection> connection,
                                                       NyxWeakPtr<NyxObject> context);

private:
    using FileMap = std::map<NyxSharedPtr<NyxString const>, NyxSharedPtr<KALOSharedFile>, NyxString::less>;
    struct ByObject {
        bool operator()(NyxSharedPtr<NyxHTTPServerInstance> const& a, NyxSharedPtr<NyxHTTPServerInstance> const& b) const
        {
            return std::less<NyxHTTPServerInstance const*>()(a.get(), b.get());
        }
    };
    using InstanceSet = std::set<NyxSharedPtr<NyxHTTPServerInstance>, ByObject>;

    void Initialize();
    int startListener();
    NyxSharedPtr<NyxString> registerFile(FileMap& files, NyxSharedPtr<NyxFileDataSource> const& source,
                                         NyxSharedPtr<KALOIdentity> const& sender, NyxSharedPtr<KALOIdentity> const& target,
                                         unsigned int id);
    void withdraw(FileMap& files, NyxSharedPtr<NyxString> const& shortcut);
    void BreakAssociations(unsigned int id);
    int urlFor(FileMap const& files, NyxSharedPtr<NyxString> const& shortcut, NyxSharedPtr<NyxString>& url) const;
    // The shared or accepted file that the request's path names, or null.
    NyxSharedPtr<KALOSharedFile> fileFor(FileMap const& files, NyxSharedPtr<NyxHTTPRequest> const& request) const;
    void onIncoming(NyxSharedPtr<NyxNetworkConnection> const& connection);
    void report(unsigned int id, int status, unsigned int done = 0, unsigned int total = 0);

    NyxWeakPtr<KALOFileTransferServiceObserver> m_observer;
    NyxSharedPtr<KALOConnectionListener> m_listener;
    NyxSharedPtr<NyxString> m_localAddress;
    std::vector<short> m_ports;
    InstanceSet m_acceptedServerInstances;
    InstanceSet m_closedServerInstances;
    std::map<unsigned int, NyxSharedPtr<NyxHTTPServerInstance>> m_serverInstanceByTransfer;
    std::map<unsigned int, NyxSharedPtr<NyxString>> m_shortcutByTransfer;
    // Transfers whose request completed before their connection closed.
    std::set<unsigned int> m_completedTransfers;
    FileMap m_sharedFiles;
    FileMap m_acceptedFiles;
    NyxSharedPtr<KALOFileTransferService_HTTPServerDelegateImp> m_delegate;
};
