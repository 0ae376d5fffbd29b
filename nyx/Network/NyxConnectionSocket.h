#pragma once
// The socket of a TCP or UDP connection, with what both do the same way with it: options that
// need a socket (FND.0213 without one), the options kept by the connection and applied to each new
// socket, and the address queries.

#include "nyx/Network/NyxNetworkConnection.h"
#include "nyx/Network/NyxSocketImp.h"

class NyxConnectionSocket {
public:
    NyxSharedPtr<NyxSocketImp> const& get() const { return m_socket; }
    NyxSocketImp* operator->() const { return m_socket.get(); }
    explicit operator bool() const { return static_cast<bool>(m_socket); }
    void reset(NyxSharedPtr<NyxSocketImp> socket) { m_socket = socket; }

    // A new socket of the kind, made the connection's, with the connection's stored reuse options.
    void create(int kind, int nonBlocking, NyxNetworkConnection const& owner, NyxError& error);
    // Applies the connection's stored reuse and linger values when there is a socket.
    void applyStored(NyxNetworkConnection const& owner, NyxError& error);

    void setRecvBufferSize(unsigned int size, NyxError& error);
    unsigned int recvBufferSize(NyxError& error);
    void setSendBufferSize(unsigned int size, NyxError& error);
    unsigned int sendBufferSize(NyxError& error);
    void setKeepAlive(int on, NyxError& error);
    int keepAlive(NyxError& error);
    void setNoDelay(int on, NyxError& error);
    int noDelay(NyxError& error);

    NyxSharedPtr<NyxIPAddress> localAddress(NyxError& error) const;
    NyxSharedPtr<NyxIPAddress> remoteAddress(NyxError& error) const;
    // The address as host ":" port; the empty text without a socket or on error.
    NyxSharedPtr<NyxString> localConnectionString() const;
    NyxSharedPtr<NyxString> remoteConnectionString() const;

    // A timed read or write: waits up to the time limit for the kind (or an error) and answers
    // the operation's result, -1 when only the error was reported, 0 when nothing was.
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

private:
    NyxSharedPtr<NyxSocketImp> m_socket;
};
