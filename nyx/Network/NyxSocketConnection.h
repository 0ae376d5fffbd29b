#pragma once
// What the TCP and UDP connections do the same way with their one socket: the options that need
// a socket (FND.0213 without one), the options stored by the connection and applied to each new
// socket, the address queries, timed reads and writes, and the hand-over to the socket thread.

#include "nyx/Network/NyxNetworkConnection.h"
#include "nyx/Network/NyxSocketImp.h"

class NyxSocketConnection : public virtual NyxNetworkConnection {
public:
    ~NyxSocketConnection() override;

    NyxSharedPtr<NyxString> localConnectionString() const override;
    NyxSharedPtr<NyxIPAddress> localAddress(NyxError& error) const override;
    NyxSharedPtr<NyxString> remoteConnectionString() const override;
    NyxSharedPtr<NyxIPAddress> remoteAddress(NyxError& error) const override;
    void setRecvBufferSize(unsigned int size, NyxError& error) override;
    unsigned int recvBufferSize(NyxError& error) override;
    void setSendBufferSize(unsigned int size, NyxError& error) override;
    unsigned int sendBufferSize(NyxError& error) override;
    void setKeepAlive(int on, NyxError& error) override;
    int keepAlive(NyxError& error) override;
    void setNoDelay(int on, NyxError& error);
    int noDelay(NyxError& error);
    // Stored by the connection, then applied to the socket when there is one.
    void setReuseAddr(int on, NyxError& error) override;
    void setReusePort(int on, NyxError& error) override;
    void setLinger(int on, unsigned int seconds, NyxError& error) override;
    void setExclusiveAddrUse(int on, NyxError& error) override;
    void setWriteEventsWanted(bool wanted) override;

    NyxSharedPtr<NyxSocketImp> const& socket() const { return m_socket; }

protected:
    // A local connection string, where an absent or empty one means any address and any port.
    static void parseLocal(NyxSharedPtr<NyxString const> connectionString, NyxSharedPtr<NyxString>& host,
                           unsigned short& port, NyxError& error);
    // A destination, whose port must lie between 1 and 65535 (FND.0208).
    static void parseDestination(NyxSharedPtr<NyxString const> connectionString, NyxSharedPtr<NyxString>& host,
                                 unsigned short& port, NyxError& error);
    // A new socket of the kind, made the connection's, with the stored reuse, linger and write-event
    // options.
    void createSocket(int kind, int nonBlocking, NyxError& error);
    void applyStoredOptions(NyxError& error);
    // The connection becomes the socket's listener and the socket is handed to the socket thread.
    void watchSocket();
    // Takes the socket from the socket thread when it is watched, then shuts it down and closes it.
    void closeSocket(int watched);
    // Whether the event comes from the connection's current socket: events that the socket thread
    // posted for a socket that was since replaced are dropped.
    bool fromSocket(NyxSharedPtr<NyxEvent> const& event) const;

    // A timed read or write: waits up to the limit for the kind (or an error) and answers the
    // operation's result, -1 when only the error was reported, 0 when nothing was.
    template <class Operation>
    int whenReady(unsigned int kind, unsigned int milliseconds, Operation operation) const
    {
        if (!m_socket)
            return -1;
        int ready = m_socket->select(kind | NyxSocketImp::Exceptional, milliseconds);
        if (ready & kind)
            return operation();
        return ready & NyxSocketImp::Exceptional ? -1 : 0;
    }

    NyxSharedPtr<NyxSocketImp> m_socket;
};
