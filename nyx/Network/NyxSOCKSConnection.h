#pragma once
// A client connection through a SOCKS proxy (version 5, with optional user name and password, or
// version 4). It owns a TCP connection to the proxy, runs the handshake over it and then passes
// data and events straight through. The destination is resolved here: the proxy always receives
// an IPv4 address. User reads and writes are refused until the tunnel is open.
//
// Connection strings: "desthost:port" with the proxy set by setProxy, or
// "proxyhost:port|desthost:port".

#include <string>

#include "nyx/Network/NyxNetworkConnectionFactory.h"
#include "nyx/Network/NyxSOCKSReply.h"
#include "nyx/Network/NyxTCPConnection.h"

class NyxTimer;

class NyxSOCKSConnection : public virtual NyxNetworkConnection, public NyxConnectionClass<NyxSOCKSConnection> {
public:
    static constexpr char s_className[] = "NyxSOCKSConnection";
    static constexpr int s_longestCredential = 255;
    // The code of the timer that bounds an asynchronous connect with a time limit, handshake
    // included; handled by the connection itself.
    static char const* const HandshakeTimeoutEvent;

    enum NyxSOCKSVersion { SOCKS4 = 0, SOCKS5 = 1 };
    enum NyxSOCKSState {
        Idle = 0,
        ProxyConnecting = 1,
        GreetingSent = 2,
        AuthenticationSent = 3,
        Authenticated = 4,
        RequestSent = 5,
        Connected = 6,
    };

    NyxSOCKSConnection();
    ~NyxSOCKSConnection() override;

    void setProxy(NyxSharedPtr<NyxString> proxy);
    NyxSharedPtr<NyxString> proxy() const;
    NyxSharedPtr<NyxString> username() const;
    NyxSharedPtr<NyxString> password() const;
    // More than 255 characters: FND.0002, and the old value stays.
    void setUsername(NyxSharedPtr<NyxString> username, NyxError& error);
    void setPassword(NyxSharedPtr<NyxString> password, NyxError& error);
    void setSOCKSVersion(NyxSOCKSVersion version) { m_version = version; }
    NyxSOCKSVersion SOCKSVersion() const { return m_version; }
    NyxSOCKSState SOCKSState() const { return m_state; }

    NyxSharedPtr<NyxString> localConnectionString() const override;
    NyxSharedPtr<NyxString> remoteConnectionString() const override;
    using NyxNetworkConnection::connect;
    void connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, unsigned int milliseconds,
                 NyxError& error) override;
    int read(char* buffer, int length) override;
    int read(char* buffer, int length, unsigned int milliseconds) override;
    // Once connected, reads go straight to the proxy's TCP connection.
    bool shortReadEmpties() const override;
    int write(char const* data, int length) override;
    int write(char const* data, int length, unsigned int milliseconds) override;
    void shutdown() override;
    void setReuseAddr(int on, NyxError& error) override;
    int reuseAddr() const override;
    void setLinger(int on, unsigned int seconds, NyxError& error) override;
    int linger(unsigned int& seconds) const override;
    void setExclusiveAddrUse(int on, NyxError& error) override;
    int exclusiveAddrUse() const override;
    int isAsynchronous() const override;
    int isConnected() const override { return m_state == Connected; }
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

private:
    void setSOCKSState(NyxSOCKSState state) { m_state = state; }
    // Splits "proxy|destination"; an empty proxy part is the one set with setProxy.
    void parseConnectionString(NyxSharedPtr<NyxString const> connectionString, NyxSharedPtr<NyxString>& proxy,
                               NyxError& error);
    void resolveDestination(NyxError& error);
    // The first handshake message once the proxy is reached: the greeting, or a version 4 request.
    void startHandshake(NyxError& error);
    void sendHello(NyxError& error);
    void sendAuth(NyxError& error);
    void sendConnect(NyxError& error);
    void send(std::string const& message, NyxSOCKSState next, NyxError& error);
    NyxSOCKSReply::Kind expectedReply() const;
    // Reads what is missing of the current reply: true once it is complete. Blocking connections
    // wait for it; asynchronous ones take what has arrived and wait for the next read report.
    bool readReply(unsigned int milliseconds, NyxError& error);
    // Acts on the complete reply and sends the next message.
    void handleReply(NyxError& error);
    void handshakeEvent(char const* code);
    void failHandshake();
    void stopHandshakeTimer();

    NyxSOCKSVersion m_version = SOCKS5;
    NyxSharedPtr<NyxString> m_username;
    NyxSharedPtr<NyxString> m_password;
    NyxSharedPtr<NyxString> m_destinationHost;
    NyxSharedPtr<NyxIPAddress> m_destinationAddress;
    unsigned short m_destinationPort = 0;
    NyxSOCKSState m_state = Idle;
    NyxSharedPtr<NyxTCPConnection> m_inner;
    NyxSharedPtr<NyxString> m_proxy;
    std::string m_reply;  // the part of the current reply read so far
    NyxSharedPtr<NyxTimer> m_handshakeTimer;
};
