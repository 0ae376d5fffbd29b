#pragma once
// The one socket object of peer connection establishment: at most one TCP or UDP descriptor of the
// common library's socket layer, a small connection state, its options, and the readiness that a
// network manager's poll thread reports turned into events for one callback.

#include <atomic>
#include <cstdint>

#include "orvcl/net/socket.h"
#include "prlsdk/p2p/P2PCETypes.h"

class P2PCENetManager;

class P2PCESocketImp_NSPR : public virtual IP2PCEGenericCB {
public:
    enum State : int { New = 0, Created = 1, Bound = 2, Connecting = 3, Connected = 4, Closed = 5 };
    // Readiness actions that the network manager gives to triggerCallback.
    enum SelectAction : int { Readable = 0x1, Writable = 0x10, Error = 0x100, Removed = 0x101 };
    // Socket types, the values of P2PCENetManager::NetType.
    enum Type : int { None = 0, Tcp = 1, Udp = 2 };

    P2PCESocketImp_NSPR() = default;
    ~P2PCESocketImp_NSPR() override;
    P2PCESocketImp_NSPR(const P2PCESocketImp_NSPR&) = delete;
    P2PCESocketImp_NSPR& operator=(const P2PCESocketImp_NSPR&) = delete;

    void processEvent(void* context, int kind) override;

    // initialize, connect, bind and setReuseAddr do nothing when ok is false on entry.
    virtual void initialize(int type, bool nonBlocking, bool& ok);
    // The flag is for the proxy connections; the timeout in milliseconds.
    virtual void connect(const orvnet::socket::NetAddr& address, bool flag, bool& ok,
                         orvnet::socket::IntervalTime timeout);
    // Resolves a host name for up to 5 seconds; the resolver's exceptions pass through.
    virtual void bind(const P2PString& host, std::uint16_t port, bool& ok);
    // A socket still in a network manager's poll leaves it first, under the manager's lock.
    virtual void close();
    virtual void shutdown();
    // Interest and result bits: 0x1 read, 0x10 write, 0x100 exception.
    virtual int select(int interest, orvnet::socket::IntervalTime timeout);
    // Bytes read, 0 at the end of the stream, negative on error (wouldBlock() tells a retry).
    virtual int read(char* buffer, int length);
    // Bytes read, 0 when the time ran out, -1 when the peer closed or on error.
    virtual int read(char* buffer, int length, orvnet::socket::IntervalTime timeout, int flags);
    virtual int readFrom(char* buffer, int length, orvnet::socket::NetAddr& sender);
    virtual int write(const char* bytes, int length);
    virtual int writeTo(const char* bytes, int length, const orvnet::socket::NetAddr& address);
    virtual void listen(int backlog, bool& ok);
    virtual bool getConnectionSuccess();
    virtual void setReuseAddr(bool flag, bool& ok);
    virtual bool reuseAddr();
    virtual void setRecvBufferSize(unsigned size, bool& ok);
    virtual unsigned recvBufferSize(bool& ok);
    virtual void setSendBufferSize(unsigned size, bool& ok);
    virtual unsigned sendBufferSize(bool& ok);
    virtual void setNoDelay(bool flag, bool& ok);
    virtual bool noDelay(bool& ok);
    virtual void setKeepAlive(bool flag, bool& ok);
    virtual bool keepAlive(bool& ok);
    virtual void triggerEvent(void* context, int kind);

    bool setNonBlocking();
    // Writes all the bytes, waiting for room up to the timeout whenever the socket has none.
    bool writeFully(const char* bytes, int length, orvnet::socket::IntervalTime timeout);

    // "ADDR_ANY", a dotted address or a name (resolved for up to 5 seconds; 0 when it fails).
    static void createNetAddr(const P2PString& host, std::uint16_t port, orvnet::socket::NetAddr& address);
    static void extractInfoFromNetAddr(const orvnet::socket::NetAddr& address, P2PString& host,
                                       std::uint16_t& port);
    // Whether the last failed call of this thread only found no data or no room yet.
    static bool wouldBlock();
    static void printP2PErrorForNSPRError();

    void getLocalInfo(P2PString& host, std::uint16_t& port) const;
    void getRemoteInfo(P2PString& host, std::uint16_t& port) const;
    void registerCallback(IP2PCEGenericCB* callback) { m_callback.store(callback); }
    // Called by the network manager's poll thread.
    void triggerCallback(int action);

    orvnet::socket::_FileDesc* rawSocket() const { return m_descriptor.load(); }
    int state() const { return m_state.load(); }
    bool isShutdown() const { return m_shutdown.load(); }
    int type() const { return m_type.load(); }

private:
    friend class P2PCENetManager;

    std::atomic<orvnet::socket::_FileDesc*> m_descriptor{nullptr};
    // The manager whose poll holds the socket (set and cleared by it under its lock), so that a
    // close on any thread takes the descriptor out of the poll before the number is freed.
    std::atomic<P2PCENetManager*> m_manager{nullptr};
    std::atomic<IP2PCEGenericCB*> m_callback{nullptr};
    std::atomic<int> m_state{New};
    std::atomic<bool> m_shutdown{false};
    std::atomic<int> m_type{None};
};
