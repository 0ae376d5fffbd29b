#pragma once
// Offers files to another user and answers such offers (service 220), then moves the files of an
// accepted offer one at a time (services 221 and 222): for each file the sender offers it with a
// transfer type, the receiver answers, and both hand the bytes to the data transfer, directly
// between the two embedded file servers or through the relay server. A direct transfer that
// fails is retried through the relay. Every session is kept under an id that both peers share;
// only the peer a session was made with can change it.

#include "kalo/FileTransfer/KALODataXfer.h"
#include "kalo/Service/KALOModule.h"

#include <map>
#include <string>
#include <vector>

class KALOFileTransferModule;

class KALOFileTransferObserver : public virtual NyxObject {
public:
    using FileSizes = std::map<NyxSharedPtr<NyxString>, unsigned int, NyxString::less>;

    virtual void onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> peer,
                                       NyxSharedPtr<KALOIdentity> local, FileSizes const& files,
                                       NyxSharedPtr<NyxString const> thumbnail) = 0;
    virtual void onFTStateChange(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity> peer,
                                 NyxSharedPtr<KALOIdentity> local, OrvFTSessionState state) = 0;
    virtual void onFTReceiveFile(NyxSharedPtr<NyxString> session, unsigned int transfer, NyxSharedPtr<NyxString> path,
                                 unsigned int size) = 0;
    virtual void onFTSendFile(NyxSharedPtr<NyxString> session, unsigned int transfer, NyxSharedPtr<NyxString> path) = 0;
    // status: 0 started, 1 sent so far, 2 received so far, 3 cancelled, 4 failed, 5 complete.
    virtual void onFileTransferProgressUpdate(NyxSharedPtr<NyxString> session, unsigned int transfer, int status,
                                              unsigned int bytes, unsigned int total) = 0;
};

// The data transfer's reports, handed to the module while it lives.
class KALODataXferObserverImp : public KALODataXferObserver {
public:
    explicit KALODataXferObserverImp(NyxWeakPtr<KALOFileTransferModule> module) : m_module(std::move(module)) {}
    void OnDataTransferred(unsigned int id, int status, unsigned int bytes, unsigned int total,
                           NyxSharedPtr<NyxString> session) override;
    void OnDataTransferError(unsigned int id, int error) override;

private:
    NyxWeakPtr<KALOFileTransferModule> m_module;
};

class KALOFileTransferModule : public KALOModuleWithObserver<KALOFileTransferObserver> {
public:
    static constexpr char const* KALO_MODULE_NAME = "com.orvane.kalo.ft";
    static constexpr unsigned int s_capabilities = 0x8000;
    // Finished sessions kept for the record beyond the live ones; the oldest go first.
    static constexpr std::size_t s_finishedSessionsKept = 64;
    // Offers from one peer waiting for an answer at once; more are declined.
    static constexpr std::size_t s_liveInvitationsPerPeer = 16;
    // A receiver asks for the relay this long after a direct offer, however soon the direct
    // transfer failed: the offering peer learns nothing of what the address it named answered.
    static constexpr unsigned int s_tryRelayDelaySeconds = 2;
    static char const* const TimerTryRelay;

    using NameMap = std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<NyxString>, NyxString::less>;
    using SessionTable = std::map<NyxSharedPtr<NyxString>, NyxSharedPtr<OrvFTSession>, NyxString::less>;
    using SessionRef = SessionTable::iterator;

    KALOFileTransferModule();
    ~KALOFileTransferModule() override;

    void setService(NyxWeakPtr<KALOService> service) override;
    void processMessage(NyxSharedPtr<KALOMessage> message) override;
    void onConnectionStateChanged(KALO_ConnectionState state) override;
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // The new session's id, null when none was made.
    NyxSharedPtr<NyxString> sendFileTransferInvitation(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> peer,
                                                       std::vector<NyxSharedPtr<NyxString>> const& paths,
                                                       NyxSharedPtr<NyxString const> thumbnail);
    // Each accepted file is saved in the folder under the name the map gives it, else under the
    // offered name; a name that is not one plain file name is not used.
    void sendFileTransferInvitationReply(NyxSharedPtr<NyxString> session, OrvFTSessionState answer,
                                         NyxSharedPtr<NyxString> folder, NameMap const& saveNames,
                                         NyxSharedPtr<NyxString const> thumbnail);
    void sendFileTransferInvitationReply(NyxSharedPtr<NyxString> session, OrvFTSessionState answer,
                                         NyxSharedPtr<NyxString> folder, NyxSharedPtr<NyxString const> thumbnail);
    // What a local cancel came to: the peer told, nothing left to cancel (the session ended, or
    // the receiver holds every file), or nothing sent (no such session, or not signed in).
    enum class CancelOutcome { Sent, NothingLeft, NotSent };
    // Ends the session on both sides: an offer is withdrawn by its sender and declined by its
    // receiver; an accepted session stops its current file (the observers hear status 3 for
    // it) and tells the peer, who stops too.
    CancelOutcome sendFileTransferCancel(NyxSharedPtr<NyxString> session);
    void sendFileTransferFailure(NyxSharedPtr<NyxString> session);
    // The same for the session of a data channel the data transfer still knows.
    CancelOutcome cancelFileTransfer(unsigned int transfer);
    void fileTransferError(unsigned int transfer);
    void sendFTTryRelayServer(NyxSharedPtr<NyxString> session);
    NyxSharedPtr<NyxString> ftInfo() const;

    // Whether a name from a peer or the application can stand as one file in a folder: not
    // empty, not beginning with "." (no hidden file, no "." or ".."), no "/", "\" or control
    // character, at most 255 bytes.
    static bool isSafeFileName(std::string const& name);

    // The data transfer's reports.
    void internalUpdateFileTransferStatus(unsigned int transfer, int status, unsigned int bytes, unsigned int total);

private:
    struct Received;

    SessionRef noSession() { return m_sessions.end(); }
    // A live session of the id; of the role unless it is 0, of the peer when one is given, and
    // holding the file when one is named (which needs an accepted session).
    bool findFTSession(NyxSharedPtr<NyxString> const& id, int role, NyxSharedPtr<NyxString> const& file, SessionRef& found,
                       NyxSharedPtr<KALOIdentity> const& peer = {});
    void insertSession(NyxSharedPtr<NyxString> const& id, NyxSharedPtr<OrvFTSession> const& session);
    // Sets the state; a session that ends joins the finished ones, the oldest of which go past
    // the cap.
    void setState(SessionRef const& session, OrvFTSessionState state);
    void retire(NyxSharedPtr<NyxString> const& id);
    std::size_t liveInvitationsFrom(NyxSharedPtr<KALOIdentity> const& peer) const;

    // The messages sent.
    void send(NyxSharedPtr<KALOMessage> const& message);
    NyxSharedPtr<KALOMessage> newMessage(unsigned int service, int status, OrvFTSession const& session,
                                         NyxSharedPtr<NyxString> const& id) const;
    void sendFTInvite(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id, int action, OrvFTFilesMap const& files,
                      NyxSharedPtr<NyxString const> const& thumbnail);
    void sendFTSend(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id, NyxSharedPtr<NyxString> const& file,
                    int typeOrCode, NyxSharedPtr<NyxString> const& tag);
    void sendFTReceive(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id, NyxSharedPtr<NyxString> const& file,
                       int typeOrCode, NyxSharedPtr<NyxString> const& tag, NyxSharedPtr<NyxString> const& token);
    void sendFTReceiveFileDone(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id);
    void sendFTReceiveTryRelayServer(OrvFTSession const& session, NyxSharedPtr<NyxString> const& id,
                                     NyxSharedPtr<NyxString> const& token);
    void sendFTError(NyxSharedPtr<NyxString> const& id);

    // The messages received.
    Received read(KALOMessage const& message) const;
    bool isIgnored(NyxSharedPtr<KALOIdentity> const& peer) const;
    void handleReceiveFTInvitation(KALOMessage const& message);
    void handleReceiveFTSend(KALOMessage const& message);
    void handleReceiveFTReceive(KALOMessage const& message);
    void handleReceiveFTError(KALOMessage const& message);
    void onReceiveFTInvitation(Received const& in, OrvFTFilesMap const& files);
    void onReceiveFTInviteReply(Received const& in, OrvFTSessionState state);
    void onReceiveFTEnd(Received const& in, OrvFTSessionState state);
    void onReceiveFTSend(Received const& in, unsigned int index);
    void onReceiveFTReceive(Received const& in, unsigned int index);
    void onReceiveFTFileDone(Received const& in);

    // The per-file work.
    void negotiateFTSend(NyxSharedPtr<NyxString> const& id, bool tryRelay);
    void resolveRelayAddress();
    bool isRelayAddress(std::string const& address) const;
    NyxSharedPtr<NyxString> relayURL(char const* path, OrvFTSession const& session,
                                     NyxSharedPtr<NyxFileDataSource> const& source) const;
    // The receiver's request for the relay, sent once the delay after the direct offer is over.
    void askForRelay(NyxSharedPtr<NyxString> const& id, NyxSharedPtr<NyxString> const& token);
    void sendDueRelayRequests();
    // Sender: the current file, served whole by the file server, kept for a request for the
    // relay; and put back among the files when one comes.
    void keepServed(OrvFTSession& session);
    void restoreServed(SessionRef const& session);
    void killFTFile(unsigned int transfer, bool dropSessionWhenEmpty);
    void killFTSession(SessionRef const& session);
    // Puts an accepted session in its end state and stops its current file, of which the
    // observers hear the end.
    void endAcceptedSession(SessionRef const& session, OrvFTSessionState state);
    void endFileTransfer(unsigned int transfer);

    void logLine(char const* operation, bool enter) const;
    template <typename Call>
    void withEnterAndExit(char const* operation, Call&& call)
    {
        logLine(operation, true);
        call();
        logLine(operation, false);
    }

    SessionTable m_sessions;
    // Ids of the sessions that ended, oldest first, for dropping them past the cap.
    std::vector<NyxSharedPtr<NyxString>> m_finished;
    NyxSharedPtr<NyxString> m_relayAddress = NyxString::make("");
    NyxSharedPtr<KALODataXfer> m_xfer;
    NyxSharedPtr<KALODataXferObserverImp> m_adapter;
    struct RelayRequest {
        NyxSharedPtr<NyxString> id;
        NyxSharedPtr<NyxString> token;
        unsigned int due;  // interval ticks
    };
    std::vector<RelayRequest> m_relayRequests;
    NyxSharedPtr<NyxTimer> m_relayTimer;
};
