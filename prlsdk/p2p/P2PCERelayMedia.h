#pragma once
// One media component carried through the relay server: a socket towards the relay's media
// address over which the session requests run (open a session, associate with the peer's, or bind
// the own session to the peer's address), then media both ways. The transports derive from it and
// fill in the socket, the framing and the connection steps; results reach the owner through
// processEvent with the media as context and a Result as kind, media packets through processData.

#include <atomic>
#include <memory>
#include <string>

#include "prlsdk/p2p/OrvTurnRelyClt.h"
#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCERelayMedia : public virtual P2PCETimer, public virtual IP2PCEGenericCB {
public:
    enum State : int {
        PRMS_Idle = 0,
        PRMS_Allocating = 1,
        PRMS_AssocSent = 4,
        PRMS_Associated = 5,
        PRMS_AssocFailed = 6,
        PRMS_RemoteAssocSent = 7,
        PRMS_RemoteAssociated = 8,
        PRMS_RemoteAssocFailed = 9,
        PRMS_OpenSessionSent = 10,
        PRMS_SessionOpen = 11,
        PRMS_OpenSessionFailed = 12,
    };
    enum Result : int {
        PRME_AllocateSuccess = 10001,
        PRME_AllocateFailure = 10002,
        PRME_ConnectSuccess = 10003,
        PRME_ConnectFailure = 10004,
        PRME_AddressFailure = 10006,
    };
    static constexpr unsigned s_recvSize = 5120;
    static constexpr unsigned s_requestSize = 2048;

    P2PCERelayMedia(IP2PCEGenericCB* owner, const P2PCEConnectInfo_& local, P2PString relayToken,
                    IP2PCEChannelCBBase* channelCB, const unsigned& contentType, P2PCENetManager* netManager,
                    const P2PCEChannel_& channel);
    ~P2PCERelayMedia() override;
    P2PCERelayMedia(const P2PCERelayMedia&) = delete;
    P2PCERelayMedia& operator=(const P2PCERelayMedia&) = delete;

    void on_timer_event() override {}
    // Connects to the relay and opens a session.
    virtual void allocate();
    virtual void processMediaData(char* bytes, unsigned length) = 0;
    // A null record: no peer record is given.
    // Associating side: connects to the relay and associates. Allocating side: binds the session
    // to the peer's address when its record asks for a remote associate, else counts as connected.
    virtual void connect(P2PCEConnectInfo_* peer);
    virtual int write(const char* bytes, int length) = 0;
    virtual void processPiggybackedData(char* bytes, unsigned length) = 0;
    virtual const char* type() const = 0;
    virtual void handleOpenSessionError();
    virtual void handleAssociateError();
    virtual void handleRemoteAssociateError();
    // Takes the socket out of the poll set and cancels the timer: no event reaches the media after.
    virtual void close();
    void processEvent(void* /*context*/, int /*kind*/) override {}
    void processData(char* bytes, unsigned length) override;
    virtual void openSession();
    virtual void assocSession();
    virtual void remoteAssocSession() = 0;
    // Starts the transport's connection to the relay's media address.
    virtual void connectToRelay() = 0;

    void connect() { connect(nullptr); }
    P2PCEConnectInfo_* getPortInfo() { return &m_localInfo; }
    const char* get_service_name() const { return m_serviceName.c_str(); }
    void setSocketOptions();
    void processOpenSessionResponse(char* bytes, unsigned length);
    void processAssocSessionResponse(char* bytes, unsigned length);
    void processRemoteAssocSessionResponse(char* bytes, unsigned length);

    int state() const { return m_state; }
    bool connected() const { return m_connected; }

protected:
    enum Answer { Accepted, Refused, Malformed, NotAnAnswer };
    // Takes one message from the front: the answer to the pending request, its error response
    // (code logged), a message that does not parse, or one that answers something else.
    Answer readAnswer(char*& cursor, unsigned& remaining, OrvTurnMessage& answer);
    // True for an accepted answer to a connect request; a refusal fails it at once, a malformed
    // answer goes to the handler of its kind.
    bool settled(Answer answer, State refusedState, void (P2PCERelayMedia::*malformed)());
    // Builds the remote-associate request (normal or re-connect form) into the buffer; false after
    // reporting PRME_AddressFailure for a peer host that is no IPv4 address.
    bool buildRemoteAssociate(char* output, unsigned& length, bool reconnect);
    // Writes one request and remembers it as the one whose answer is awaited.
    void sendRequest(const char* bytes, unsigned length, unsigned offset = 0);
    void report(int code);
    void fail(State state, Result code);
    void logName(const char* transport);
    // Idempotent: cancels the timer and takes the socket out of the poll set.
    void detach();

    IP2PCEGenericCB* m_owner;
    P2PCEConnectInfo_ m_localInfo;
    P2PString m_relayToken;
    bool m_connected = false;
    int m_state = PRMS_Idle;
    bool m_allocateMode = false;
    P2PCEConnectInfo_ m_remoteInfo;
    IP2PCEChannelCBBase* m_channelCB;
    unsigned m_contentType;
    bool m_connectRequested = false;
    P2PCENetManager* m_netManager;
    P2PCEMemoryContainer m_recvMemory;
    char* m_recvBuffer;
    P2PCEChannel_ m_channel;
    std::shared_ptr<P2PCESocketImp_NSPR> m_socket;
    std::string m_serviceName;
    OrvTurnMessage m_pending; // type and transaction id of the request awaiting its answer
    std::atomic<bool> m_detached{false}; // closed or being destroyed: the socket's last events mean nothing
};
