#pragma once
// A TCP connection to an IPv4 destination through a SOCKS proxy: version 4 (CONNECT with an empty
// user id) or version 5 (CONNECT, with user name and password authentication when the proxy asks
// for it). Replies are read to their exact length, however the proxy splits them; a version 5
// reply is as long as its bound address says.

#include "prlsdk/p2p/P2PCEProxyConnection.h"

class P2PCESOCKSConnection : public P2PCEProxyConnection {
public:
    enum P2PCESOCKSVersion : int { SOCKS4 = 0, SOCKS5 = 1 };
    enum P2PCESOCKSState : int {
        Idle = 0,
        Connecting = 1,
        HelloSent = 2,
        AuthSent = 3,
        ReadyToConnect = 4,
        ConnectSent = 5,
        Connected = 6,
    };
    static constexpr std::size_t s_maxCredential = 255;

    P2PCESOCKSConnection(const P2PString& proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* callback,
                         P2PCENetManager* manager);
    ~P2PCESOCKSConnection() override;

    void setSOCKSVersion(P2PCESOCKSVersion version) { m_version = version; }
    // Refuse (ok false) a text longer than 255 bytes.
    void setUsername(const P2PString& user, bool& ok);
    void setPassword(const P2PString& password, bool& ok);

    void connect(const orvnet::socket::NetAddr& destination, bool asynchronous, bool& ok,
                 orvnet::socket::IntervalTime timeout) override;

    void sendHello(bool& ok);
    void sendAuth(bool& ok);
    void sendConnect(bool& ok);
    // In asynchronous mode a reply that has not fully arrived leaves the state as it is.
    void handleHelloResponse(bool& ok, orvnet::socket::IntervalTime timeout);
    void handleAuthResponse(bool& ok, orvnet::socket::IntervalTime timeout);
    void handleConnectResponse(bool& ok, orvnet::socket::IntervalTime timeout);
    void setSOCKSState(P2PCESOCKSState state) { m_state = state; }
    void handleBindResponse(bool&) {}
    P2PCESOCKSState socksState() const { return static_cast<P2PCESOCKSState>(m_state.load()); }

protected:
    void advanceHandshake(int kind, bool& ok) override;
    int connectedState() const override { return Connected; }

private:
    // Reads the reply on to `needed` bytes: true when it is whole; false with ok cleared on a
    // failure (logged with the text given, or "TIMEOUT"), and false alone while it is pending.
    bool replyComplete(std::size_t needed, orvnet::socket::IntervalTime timeout, const char* failure, bool& ok);
    // The length of the connection reply held so far, once enough of it is there to know it.
    std::size_t connectReplyLength() const;

    P2PCESOCKSVersion m_version = SOCKS5;
    P2PString m_user;
    P2PString m_password;
};
