#pragma once
// The socket over an NSPR descriptor. It tells the socket thread, through its use callback, each
// time its owner has read, written or accepted, and whether that use may have left the kind ready
// (it did not end at would-block), so that the thread knows when to report that kind again.

#include <atomic>
#include <mutex>

#include <prio.h>

#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxSocketImp.h"

class NyxDNSResolver;

class NyxSocketImp_NSPR : public virtual NyxSocketImp, public virtual NyxEventListener {
public:
    enum callType { Accept = 0, Read = 1, Write = 2 };
    using UseCallback = void (*)(void* data, void* descriptor, callType use, bool more);

    NyxSocketImp_NSPR();
    ~NyxSocketImp_NSPR() override;

    using NyxSocketImp::bind;
    using NyxSocketImp::initialize;
    using NyxSocketImp::listen;

    void initialize(int kind, int nonBlocking, NyxError& error) override;
    void connect(NyxSharedPtr<NyxString> host, unsigned short port, unsigned int milliseconds,
                 NyxError& error) override;
    void bind(NyxSharedPtr<NyxString> host, unsigned short port, NyxError& error) override;
    void shutdown() override;
    void close() override;
    int select(unsigned int const& mask, unsigned int const& milliseconds) override;
    void read(char* buffer, int size, int& count, NyxError& error) override;
    void readFrom(char* buffer, int size, int& count, NyxSharedPtr<NyxString>& host, unsigned short& port,
                  NyxError& error) override;
    void write(char const* data, int size, int& count, NyxError& error) override;
    void sendFile(int file, long long offset, int size, int& count, NyxError& error) override;
    void writeTo(char const* data, int size, int& count, NyxSharedPtr<NyxString> const& host,
                 unsigned short const& port, NyxError& error) override;
    void listen(int backlog, NyxError& error) override;
    NyxSharedPtr<NyxSocketImp> accept() override;
    int socketHandle() override;
    int getConnectionSuccess() override;
    NyxSharedPtr<NyxIPAddress> localAddress(NyxError& error) override;
    NyxSharedPtr<NyxIPAddress> remoteAddress(NyxError& error) override;

    void setReuseAddr(int on, NyxError& error) override;
    void setReusePort(int on, NyxError& error) override;
    void setLinger(int on, unsigned int time, NyxError& error) override;
    void setRecvBufferSize(unsigned int size, NyxError& error) override;
    unsigned int recvBufferSize(NyxError& error) override;
    void setSendBufferSize(unsigned int size, NyxError& error) override;
    unsigned int sendBufferSize(NyxError& error) override;
    void setNoDelay(int on, NyxError& error) override;
    int noDelay(NyxError& error) override;
    void setKeepAlive(int on, NyxError& error) override;
    int keepAlive(NyxError& error) override;
    int reuseAddr() const override;
    int reusePort() const override;
    int exclusiveAddrUse(NyxError& error) const override;
    void setExclusiveAddrUse(int on, NyxError& error) override;
    int linger(unsigned int& time) const override;

    // The result of the socket's own name lookup for an asynchronous connect.
    void processEvent(NyxSharedPtr<NyxEvent> event) override;

    PRFileDesc* rawSocket() const { return m_socket; }
    // True while an asynchronous connect waits for its host name: the connect has not started, so
    // the socket must not be polled yet (an unconnected socket polls as writable). Once it has
    // started, the socket tells the socket thread through its use callback. The owner may connect
    // from a thread other than the socket's run loop, where the lookup ends, so this is a flag of
    // its own rather than a look at the resolver.
    bool isResolving() const { return m_resolving.load(std::memory_order_acquire); }
    // The socket thread saw the socket writable without an error or a hang-up: a connect under way
    // has succeeded, which getConnectionSuccess then knows without asking the system.
    void noteWritable() { m_writableSeen.store(true, std::memory_order_release); }
    // A non-blocking connect was under way when it returned; it may have ended by the time the
    // socket manager enters the socket, which then looks. Read on the owner's thread only.
    bool connectInProgress() const { return m_connectInProgress; }
    void registerCallback(UseCallback callback, void* data);
    void triggerCallback(callType use, bool more);
    // Maps the calling thread's last NSPR error into the error, unless it already holds one.
    void getNyxErrorForNSPRError(NyxError& error) const;

private:
    explicit NyxSocketImp_NSPR(PRFileDesc* accepted);
    void writeUsed(int size, int count);
    void continueConnect(PRNetAddr& address, unsigned int milliseconds, NyxError& error);
    NyxSharedPtr<NyxIPAddress> queryAddress(PRStatus (*query)(PRFileDesc*, PRNetAddr*), char const* report,
                                            NyxError& error);

    PRFileDesc* m_socket = nullptr;
    NyxSharedPtr<NyxDNSResolver> m_resolver;
    std::atomic<bool> m_resolving{false};
    std::atomic<bool> m_writableSeen{false};
    bool m_connectInProgress = false;
    unsigned short m_pendingPort = 0;
    mutable std::mutex m_callbackMutex;  // the socket thread changes the callback while the owner uses it
    void* m_callbackData = nullptr;
    UseCallback m_callback = nullptr;
};
