#pragma once
// The abstract, event-driven connection. A concrete connection listens to its socket's events
// (from the socket thread) and turns them into connection events for its own single listener,
// sent synchronously with postMessage. It keeps the socket options a user sets before a socket
// exists.
//
// Reads and writes answer a byte count, 0 for nothing now (wait for the next event) and -1 for
// ended or failed.

#include "nyx/Errors/NyxError.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxIPAddress.h"

class NyxSocketImp;

class NyxNetworkConnection : public virtual NyxEventListener, public virtual NyxEventEmitter {
public:
    static char const* const ConnectEvent;
    static char const* const ConnectionFailureEvent;
    static char const* const ReadEvent;
    static char const* const WriteEvent;
    static char const* const DisconnectEvent;
    static char const* const IncomingConnectionEvent;
    // Parameter 1: a failed read, 2: a failed write (payload: the error's code text), 3: an error
    // report of the socket thread.
    static char const* const ErrorEvent;
    enum ErrorSource { ReadFailed = 1, WriteFailed = 2, SocketFailed = 3 };

    NyxNetworkConnection();
    NyxNetworkConnection(NyxNetworkConnection const& other);
    ~NyxNetworkConnection() override;

    virtual NyxSharedPtr<NyxString> localConnectionString() const = 0;
    virtual NyxSharedPtr<NyxIPAddress> localAddress(NyxError& error) const;
    virtual NyxSharedPtr<NyxString> remoteConnectionString() const = 0;
    virtual NyxSharedPtr<NyxIPAddress> remoteAddress(NyxError& error) const;
    virtual void connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, unsigned int milliseconds,
                         NyxError& error);
    virtual void connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error);
    // A blocking connect without time limit.
    void connect(NyxSharedPtr<NyxString const> connectionString, NyxError& error);
    virtual void shutdown() = 0;
    virtual void setReuseAddr(int on, NyxError& error);
    virtual void setReusePort(int on, NyxError& error);
    virtual void setLinger(int on, unsigned int seconds, NyxError& error);
    virtual int reuseAddr() const;
    virtual int reusePort() const;
    virtual int linger(unsigned int& seconds) const;
    virtual void setRecvBufferSize(unsigned int size, NyxError& error);
    virtual unsigned int recvBufferSize(NyxError& error);
    virtual void setSendBufferSize(unsigned int size, NyxError& error);
    virtual unsigned int sendBufferSize(NyxError& error);
    virtual void setKeepAlive(int on, NyxError& error);
    virtual int keepAlive(NyxError& error);
    virtual void setExclusiveAddrUse(int on, NyxError& error);
    virtual int exclusiveAddrUse() const;
    // Whether a write that took every byte is followed by WriteEvent (the default). An owner that
    // never waits for WriteEvent once connected turns it off, which spares the run loop an event
    // per write; a write cut short is still followed by WriteEvent when room comes back.
    virtual void setWriteEventsWanted(bool wanted);
    bool writeEventsWanted() const { return m_writeEventsWanted; }
    virtual void bind(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error);
    virtual void listen(NyxError& error);
    virtual NyxSharedPtr<NyxNetworkConnection> accept(NyxError& error);
    virtual NyxSharedPtr<NyxNetworkConnection> accept(unsigned int milliseconds, NyxError& error);
    virtual int isAsynchronous() const = 0;
    virtual int isConnected() const = 0;
    virtual int read(char* buffer, int length) = 0;
    // Whether a read that got less than it asked for has emptied the connection, so that bytes
    // arriving later come with a new ReadEvent and the reader need not ask once more to see 0.
    // Not so by default: a connection that keeps bytes of its own (a TLS record read in part) may
    // answer short while it still holds some.
    virtual bool shortReadEmpties() const { return false; }
    virtual int read(char* buffer, int length, unsigned int milliseconds) = 0;
    virtual int write(char const* data, int length) = 0;
    virtual int write(char const* data, int length, unsigned int milliseconds) = 0;
    // Sends the event, with this connection as source, to the listener before returning.
    virtual void postMessage(char const* code, NyxSharedPtr<NyxObject> payload, unsigned int parameter);
    virtual void setTransport(NyxSharedPtr<NyxNetworkConnection> transport);

    // Hand a socket to the socket thread, or take it back before closing it.
    static void addSocketToRunLoop(NyxSharedPtr<NyxSocketImp> socket);
    static void removeSocketFromRunLoop(NyxSharedPtr<NyxSocketImp> socket);

protected:
    // Sends ErrorEvent with the code text of the error.
    void postError(NyxError const& error, ErrorSource source);

private:
    int m_reuseAddr = 0;
    int m_reusePort = 0;
    int m_lingerOn = 0;
    unsigned int m_lingerSeconds = 0;
    int m_exclusiveAddrUse = 0;
    bool m_writeEventsWanted = true;
};
