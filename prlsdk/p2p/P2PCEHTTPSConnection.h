#pragma once
// A TCP connection through an HTTP proxy: an HTTP/1.0 CONNECT request for the destination
// (with Basic credentials when a user name is set), and once the proxy answers 200 a plain
// tunnel. The reply header is taken off the stream exactly to its empty line, so tunnel bytes
// that follow it in the same segment stay for the owner's reads.

#include "prlsdk/p2p/P2PCEProxyConnection.h"

class P2PCEHTTPSConnection : public P2PCEProxyConnection {
public:
    enum P2PCEHTTPSState : int { Idle = 0, Connecting = 1, SyncConnected = 2, RequestSent = 3, AsyncConnected = 4 };
    static constexpr std::size_t s_replyCapacity = 2048;

    P2PCEHTTPSConnection(const P2PString& proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* callback,
                         P2PCENetManager* manager);
    ~P2PCEHTTPSConnection() override;

    void connect(const orvnet::socket::NetAddr& destination, bool asynchronous, bool& ok,
                 orvnet::socket::IntervalTime timeout) override;

    // Optional proxy credentials; the password never reaches a log.
    void setUsername(const P2PString& user) { m_user = user; }
    void setPassword(const P2PString& password) { m_password = password; }

    void sendConnect(bool& ok);
    // Reads the reply on; in asynchronous mode a header that is not complete yet waits for more.
    void handleConnectResponse(bool& ok, orvnet::socket::IntervalTime timeout);
    void setHTTPSState(P2PCEHTTPSState state) { m_state = state; }
    P2PCEHTTPSState httpsState() const { return static_cast<P2PCEHTTPSState>(m_state.load()); }
    void handleBindResponse(bool&) {}
    // The reply header as received.
    const std::string& reply() const { return m_reply; }

protected:
    void advanceHandshake(int kind, bool& ok) override;
    int connectedState() const override { return AsyncConnected; }

private:
    enum class Header { Complete, Pending, Failed };
    Header readHeader(orvnet::socket::IntervalTime timeout);
    std::string request(bool forLog) const;

    P2PString m_user;
    P2PString m_password;
};
