#pragma once
// One direct link between two clients that carries ordinary packets past the server, through a
// message route of its own: a raw transport on an accepted connection, or a transport that the
// route makes for the peer's host and port. It runs a handshake of control packets (service 77,
// application "PEERTOPEER": hello, ping initiate, ping response, then pings every 60 seconds),
// checks every received packet against the session id of the link and the services that may
// travel between peers, and reports to one observer.
//
// Peer input is not trusted: a handshake that does not finish within 30 seconds, a link that
// hears no ping for three intervals, a command in the wrong state, a control packet with a status
// other than 0, an ordinary packet before the handshake ended or with a wrong session id: each
// ends the link with a log line and a report to the observer.

#include "kalo/Configuration/KALOConfigurationDatabase.h"
#include "kalo/Core/KALOMessage.h"
#include "kalo/Records/KALOIdentity.h"
#include "kalo/Transport/KALONetworkController.h"
#include "nyx/Events/NyxTimer.h"
#include "nyx/Log/NyxLogLogger.h"

#include <cstdint>

class KALOService;
class KALOPeerClient;

class KALOPeerClientObserver : public virtual NyxObject {
public:
    virtual void onP2PConnect(NyxSharedPtr<KALOPeerClient> link) = 0;
    virtual void onPeerConnected(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOIdentity> peer) = 0;
    virtual void onDisconnect(NyxSharedPtr<KALOPeerClient> link, NyxError error) = 0;
    virtual void onConnectionFailed(NyxSharedPtr<KALOPeerClient> link, NyxError error) = 0;
    virtual void onReceiveMessage(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onSendSucceeded(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onSendFailed(NyxSharedPtr<KALOPeerClient> link, NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onResendMessage(NyxSharedPtr<KALOMessage> message) = 0;
    virtual void onResendMessage(NyxSharedPtr<KALOMessage> message, NyxSharedPtr<KALOIdentity> from,
                                 NyxSharedPtr<KALOIdentity> to) = 0;
};

// "<local>--<remote>@<cloud>", "<local>" without a remote name; empty without a local name.
NyxSharedPtr<NyxString> loggingId(NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote);

class KALOPeerClient : public NyxEventListener {
public:
    // 0: connected out after a start offer; 1: after a reverse request; 2: accepted.
    enum PeerConnectionType { Initiator = 0, ReInitiator = 1, Acceptor = 2 };
    enum State { Idle = 0, Connecting = 1, Handshaking = 2, AwaitingPingResponse = 3, Established = 4 };
    enum Command { Hello = 1, PingInitiate = 5, PingResponse = 6, Ping = 7 };

    static char const* const PingTimer;
    static char const* const HandshakeTimer;
    static constexpr double s_pingSeconds = 60.0;
    static constexpr double s_handshakeSeconds = 30.0;
    static constexpr unsigned int s_missedPings = 3;

    // A link on an accepted connection.
    KALOPeerClient(NyxWeakPtr<KALOService> service, unsigned int number, unsigned int serviceInstanceId,
                   NyxSharedPtr<NyxNetworkConnection> const& accepted);
    // An outgoing link.
    KALOPeerClient(NyxWeakPtr<KALOService> service, unsigned int number, unsigned int serviceInstanceId,
                   PeerConnectionType type);
    ~KALOPeerClient() override;

    // Starts the link; host and port matter only to an outgoing one.
    void connect(NyxSharedPtr<KALOIdentity> local, unsigned int localSessionId, NyxSharedPtr<KALOIdentity> remote,
                 unsigned int remoteSessionId, NyxSharedPtr<NyxString> host, unsigned short port,
                 NyxSharedPtr<KALOConfigurationDatabase> configuration, NyxError& error);
    void disconnect();
    // Writes the message with field 11 set to the remote session id; the route's result.
    int sendMessage(NyxSharedPtr<KALOMessage> message);
    void sendP2PCommand(int command);
    unsigned int getServiceInstanceId() const { return m_serviceInstanceId; }
    // Whether the message may travel between peers; the flags widen the rules for chat lines.
    static int isMessageAllowed(NyxSharedPtr<KALOMessage> message, int first, int second);
    void initLogger(NyxSharedPtr<NyxLogLogger> parent, NyxSharedPtr<KALOIdentity> local, NyxSharedPtr<KALOIdentity> remote);

    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    unsigned int number() const { return m_number; }
    int state() const { return m_state; }
    PeerConnectionType connectionType() const { return m_type; }
    NyxSharedPtr<KALOIdentity> localIdentity() const { return m_localIdentity; }
    NyxSharedPtr<KALOIdentity> remoteIdentity() const { return m_remoteIdentity; }
    // The contact's IPv4 address as dotted text: the one connected to, or the accepted
    // connection's; "" before connect.
    std::string const& remoteAddress() const { return m_remoteAddress; }
    unsigned int localSessionId() const { return m_localSessionId; }
    unsigned int remoteSessionId() const { return m_remoteSessionId; }
    void setRemoteSessionId(unsigned int id) { m_remoteSessionId = id; }
    void setObserver(NyxWeakPtr<KALOPeerClientObserver> observer) { m_observer = std::move(observer); }
    NyxSharedPtr<KALOPeerClientObserver> observer() const { return m_observer.makeStrong(); }
    NyxSharedPtr<NyxLogLogger> logger() const { return m_logger; }

private:
    void processPacket(NyxSharedPtr<KALOMessage> const& message);
    // True when the packet was a valid control packet (handled whatever its command).
    bool handleSendDataThru(NyxSharedPtr<KALOMessage> const& message);
    void handleConnect();
    void handleP2PHello(NyxSharedPtr<KALOMessage> const& message);
    void handlePingInitiate();
    void handlePingResponse();
    void startPingTimer();
    void onPingTimer();
    void onHandshakeTimer();
    void stopTimer(NyxSharedPtr<NyxTimer>& timer);
    // Ends the link for something the peer did wrong, and tells the observer.
    void endForProtocolError(char const* what);
    void reportSent(char const* code, NyxSharedPtr<NyxObject> const& data);
    std::string name() const;

    unsigned int m_number;
    int m_state = Idle;
    NyxSharedPtr<KALOIdentity> m_localIdentity;
    unsigned int m_localSessionId = 0;
    NyxSharedPtr<KALOIdentity> m_remoteIdentity;
    unsigned int m_remoteSessionId = 0;
    std::string m_remoteAddress;
    PeerConnectionType m_type;
    NyxWeakPtr<KALOPeerClientObserver> m_observer;
    NyxSharedPtr<KALONetworkController> m_route;
    NyxSharedPtr<NyxNetworkConnection> m_accepted;
    NyxSharedPtr<NyxTimer> m_pingTimer;
    NyxSharedPtr<NyxTimer> m_handshakeTimer;
    double m_pingInterval = s_pingSeconds;
    std::uint32_t m_lastPingSent = 0;
    std::uint32_t m_lastPingReceived = 0;
    NyxSharedPtr<NyxLogLogger> m_logger;
    NyxWeakPtr<KALOService> m_service;
    unsigned int m_serviceInstanceId;
};
