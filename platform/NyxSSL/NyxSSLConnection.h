#pragma once

#include "nyx/Network/NyxNetworkConnection.h"
#include "platform/NyxSSL/NyxTLSPeer.h"

#include <string>

struct ssl_st;
struct bio_st;

// A TLS client connection over another connection (its transport, set with setTransport).
// connect connects the transport and reports ConnectEvent once it stands, before any TLS byte,
// so that a caller may first talk in the clear over the transport itself (a proxy's CONNECT).
// The handshake starts with the first read or write through this connection; bytes written
// before it ends wait and go out encrypted once it has. The peer must present a certificate that
// chains to a trusted authority and names the host given with setPeerName; anything else ends
// the connection with ErrorEvent (CertificateRejected or HandshakeFailed), after which reads and
// writes give -1. Nothing ever passes in the clear.
class NyxSSLConnection : public virtual NyxNetworkConnection, public NyxTLSPeer {
public:
    static char const* const className;  // "NyxSSLConnection", the factory's name for the class
    static constexpr std::size_t maxPendingBytes = 256 * 1024;

    NyxSSLConnection();
    ~NyxSSLConnection() override;

    static NyxSharedPtr<NyxSSLConnection> createNetworkConnection();

    void setPeerName(NyxSharedPtr<NyxString const> name) override;
    // Runs over the given connection and becomes its listener; a TLS session in progress stays.
    void setTransport(NyxSharedPtr<NyxNetworkConnection> transport) override;

    NyxSharedPtr<NyxString> localConnectionString() const override;
    NyxSharedPtr<NyxIPAddress> localAddress(NyxError& error) const override;
    NyxSharedPtr<NyxString> remoteConnectionString() const override;
    NyxSharedPtr<NyxIPAddress> remoteAddress(NyxError& error) const override;
    using NyxNetworkConnection::connect;
    // Asynchronous only: a synchronous connect gives FND_commonNotSupported.
    void connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, unsigned int milliseconds,
                 NyxError& error) override;
    void shutdown() override;
    int isAsynchronous() const override;
    int isConnected() const override;
    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned int milliseconds) override;
    int write(char const* data, int length) override;
    int write(char const* data, int length, unsigned int milliseconds) override;
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    // Why the session ended: the error and the TLS library's own words; FND_none while it stands.
    NyxError failure() const override { return m_failure; }
    bool peerClosedSession() const override { return m_peerClosed; }
    std::string const& failureDetail() const { return m_failureDetail; }

private:
    enum class State { Idle, Handshaking, Established, Failed };

    bool beginSession();
    void resumeKeptSession(char const* host);
    void endSession();
    // Moves the handshake on and hands encrypted bytes to the transport.
    void drive();
    void pullFromTransport();
    void pushToTransport();
    bool encrypt(char const* data, std::size_t length);
    void fail(NyxError const& error, std::string detail);
    void failHandshake();
    bool fromTransport(NyxSharedPtr<NyxEvent> const& event) const;

    NyxSharedPtr<NyxNetworkConnection> m_transport;
    NyxSharedPtr<NyxString> m_peerName;
    std::string m_sessionKey;  // the verified name and the address, for resuming the session
    ssl_st* m_ssl = nullptr;
    bio_st* m_incoming = nullptr;  // encrypted bytes from the peer, owned by m_ssl
    bio_st* m_outgoing = nullptr;  // encrypted bytes for the peer, owned by m_ssl
    State m_state = State::Idle;
    std::string m_waitingPlain;   // written before the handshake ended
    std::string m_waitingCipher;  // not yet taken by the transport
    bool m_transportEnded = false;
    bool m_peerClosed = false;
    NyxError m_failure;
    std::string m_failureDetail;
};
