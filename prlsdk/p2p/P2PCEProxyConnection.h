#pragma once
// What the HTTP CONNECT and SOCKS connections share: a TCP connection to a proxy that, after a
// handshake of its own, behaves as a plain connected socket to the destination. It runs
// synchronously (a blocking socket; connect returns with the outcome) or asynchronously (a
// non-blocking socket polled by a network manager; the handshake advances on socket events and the
// callback hears the outcome). Replies are read exactly to their end, however they are split.

#include <string>

#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"

class P2PCEProxyConnection : public virtual P2PCESocketImp_NSPR {
public:
    ~P2PCEProxyConnection() override = default;

    // The handshake driver: events pass straight to the callback while idle and once the tunnel
    // is open; during the handshake a failure, reset or close fails it, and the others advance it.
    void processEvent(void* context, int kind) override;
    // Every event of the socket part goes through the handshake driver first.
    void triggerEvent(void* context, int kind) override;
    virtual P2PString localConnectionString();
    virtual P2PString remoteConnectionString();
    int read(char* buffer, int length) override;
    virtual int read(char* buffer, const int& length, const orvnet::socket::IntervalTime& timeout);
    int write(const char* bytes, int length) override;
    virtual int write(const char* bytes, const int& length, const orvnet::socket::IntervalTime& timeout);
    void setReuseAddr(bool flag, bool& ok) override;
    bool reuseAddr() override;
    virtual bool isAsynchronous();
    // True once the proxy granted the connection asynchronously (or, for SOCKS, either way).
    virtual bool isConnected();
    // The handshake state goes back to idle (0).
    void shutdown() override;

protected:
    enum class Reply { Complete, Pending, TimedOut, Failed };

    P2PCEProxyConnection(const P2PString& proxyHost, std::uint16_t proxyPort, IP2PCEGenericCB* callback,
                         P2PCENetManager* manager);

    // One step of the handshake on an event; ok cleared when it failed.
    virtual void advanceHandshake(int kind, bool& ok) = 0;
    // The handshake state in which the tunnel is open and isConnected is true.
    virtual int connectedState() const = 0;

    // Connects the socket part to the proxy and enters state 1 (connecting). Asynchronously the
    // socket part is then registered with the network manager (when the TCP connection completed
    // at once, the handshake starts here, as the connected event would start it) and the result is
    // false; synchronously it is true when the caller is to run the handshake. On failure ok is
    // cleared and the socket part shut down.
    bool beginConnect(const orvnet::socket::NetAddr& destination, bool asynchronous, bool& ok,
                      orvnet::socket::IntervalTime timeout);
    // Reads the reply on until it holds `needed` bytes, never beyond them.
    Reply readReply(std::size_t needed, orvnet::socket::IntervalTime timeout);
    bool sendAll(const char* bytes, std::size_t length);
    // Takes the socket part out of the network manager's poll and waits until the poll thread
    // has let go of it; the most derived destructor calls it first, so no event reaches a
    // connection that is being destroyed.
    void detachFromManager();
    // Tells the callback, if any.
    void notify(void* context, int kind);
    // An asynchronous failure: event 4 (closed) to the callback, then the shutdown.
    void fail(void* context);

    P2PString m_destinationHost;
    std::uint16_t m_destinationPort = 0;
    P2PString m_proxyHost;
    std::uint16_t m_proxyPort;
    P2PCENetManager* m_manager;
    IP2PCEGenericCB* m_callback;
    bool m_asynchronous = false;
    orvnet::socket::IntervalTime m_timeout = 0;
    std::string m_reply; // the reply read so far
    std::atomic<int> m_state{0};

private:
    P2PString connectionString(const P2PString& host, std::uint16_t port);
};
