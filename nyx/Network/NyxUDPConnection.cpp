/*
 * Runs a datagram socket that is always bound before it is used: connect binds one first if
 * needed, then sets a default peer or, given no destination, removes it through disconnect. bind
 * and disconnect both build the socket with openSocket, which also has an asynchronous one
 * watched. Failed reads and writes go through the member failed, which posts an event and yields
 * the -1 that the caller gets, while processEvent turns the socket's own events into connection
 * events.
 */
#include "nyx/Network/NyxUDPConnection.h"

#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxTCPConnection.h"

NyxUDPConnection::NyxUDPConnection() = default;

NyxUDPConnection::~NyxUDPConnection() { shutdown(); }

void NyxUDPConnection::parseConnectionString(NyxSharedPtr<NyxString const> connectionString,
                                             NyxSharedPtr<NyxString>& host, unsigned short& port, NyxError& error)
{
    NyxTCPConnection::parseConnectionString(connectionString, host, port, error);
}

void NyxUDPConnection::createConnectionString(NyxSharedPtr<NyxString const> host, unsigned short port,
                                              NyxSharedPtr<NyxString>& result, NyxError& error)
{
    if (!nyx_net::failed(error))
        result = NyxTCPConnection::createConnectionString(host, port);
}

void NyxUDPConnection::bind(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    parseLocal(connectionString, host, port, error);
    if (nyx_net::failed(error))
        return;
    shutdown();
    // Set only after shutdown, which must still pass the old socket's mode to closeSocket.
    m_asynchronous = asynchronous ? 1 : 0;
    openSocket(host, port, error);
    if (!nyx_net::failed(error)) {
        m_bound = 1;
        m_boundHost = host;
    }
}

void NyxUDPConnection::openSocket(NyxSharedPtr<NyxString> const& host, unsigned short port, NyxError& error)
{
    createSocket(NyxSocketImp::UDP, static_cast<int>(m_asynchronous), error);
    if (!nyx_net::failed(error))
        m_socket->bind(host, port, error);
    // Watching starts right after the bind, not at connect, because datagrams can arrive without a
    // default peer.
    if (!nyx_net::failed(error) && m_asynchronous)
        watchSocket();
}

void NyxUDPConnection::connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous,
                               unsigned int milliseconds, NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    // The asynchronous argument counts only when connect has to bind; a socket already bound keeps
    // the mode it was bound with.
    if (!m_bound)
        bind(NyxString::make(""), asynchronous, error);
    if (nyx_net::failed(error))
        return;
    if (!connectionString || connectionString->isEmpty()) {
        disconnect(error);
        return;
    }
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    parseDestination(connectionString, host, port, error);
    if (nyx_net::failed(error))
        return;
    m_socket->connect(host, port, milliseconds, error);
    if (!nyx_net::failed(error))
        m_connected = 1;
}

void NyxUDPConnection::disconnect(NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    NyxError ignored;
    // The address must be asked for before the socket is closed. It supplies the actual port:
    // after a bind to port 0 for which the system chose 50123, the new socket asks for 50123
    // again. If the query gives nothing, the host falls back to ADDR_ANY and the port to 0.
    NyxSharedPtr<NyxIPAddress> local
        = m_bound && m_socket ? m_socket->localAddress(ignored) : NyxSharedPtr<NyxIPAddress>();
    // The host is the one bound to, not the address that the default peer chose.
    NyxSharedPtr<NyxString> host = local ? m_boundHost : NyxString::make("ADDR_ANY");
    // The old socket is closed first because it still holds the port that the new one is to bind.
    closeSocket(m_bound && m_asynchronous);
    openSocket(host, local ? local->port() : 0, error);
    m_connected = 0;
}

void NyxUDPConnection::listen(NyxError&) {}

// This member hides nyx_net::failed inside the class, which is why the calls to that one are
// qualified. Only a write that finds the connection closed shuts the socket down; the same error
// from a read is posted as an error and the socket stays open.
int NyxUDPConnection::failed(NyxError const& error, ErrorSource source)
{
    if (source == WriteFailed && error == NyxCommonErrors::FND_netConnectionClosed) {
        shutdown();
        postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
    } else {
        postError(error, source);
    }
    return -1;
}

int NyxUDPConnection::read(char* buffer, int length)
{
    if (!m_socket)
        return -1;
    int count = 0;
    NyxError error;
    m_socket->read(buffer, length, count, error);
    return nyx_net::failed(error) ? failed(error, ReadFailed) : count;
}

int NyxUDPConnection::read(char* buffer, int length, unsigned int milliseconds)
{
    return whenReady(NyxSocketImp::Readable, milliseconds, [&] { return read(buffer, length); });
}

int NyxUDPConnection::readFrom(char* buffer, int length, NyxSharedPtr<NyxString>& sender)
{
    if (!m_socket)
        return -1;
    int count = 0;
    NyxError error;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    m_socket->readFrom(buffer, length, count, host, port, error);
    if (nyx_net::failed(error))
        return failed(error, ReadFailed);
    // Without a sender's host the data still counts as read, and sender keeps its earlier value.
    if (!host)
        return count;
    createConnectionString(host, port, sender, error);
    return nyx_net::failed(error) ? failed(error, ReadFailed) : count;
}

int NyxUDPConnection::readFrom(char* buffer, int length, NyxSharedPtr<NyxString>& sender, unsigned int milliseconds)
{
    return whenReady(NyxSocketImp::Readable, milliseconds, [&] { return readFrom(buffer, length, sender); });
}

int NyxUDPConnection::write(char const* data, int length)
{
    if (!m_socket)
        return -1;
    int count = 0;
    NyxError error;
    m_socket->write(data, length, count, error);
    return nyx_net::failed(error) ? failed(error, WriteFailed) : count;
}

int NyxUDPConnection::write(char const* data, int length, unsigned int milliseconds)
{
    return whenReady(NyxSocketImp::Writable, milliseconds, [&] { return write(data, length); });
}

int NyxUDPConnection::writeTo(char const* data, int length, NyxSharedPtr<NyxString const> destination)
{
    // Unlike write, which returns -1 silently without a socket, this also posts an error.
    if (!m_socket)
        return failed(NyxCommonErrors::FND_commonUnknownError, WriteFailed);
    NyxError error;
    NyxSharedPtr<NyxString> host;
    unsigned short port = 0;
    parseDestination(destination, host, port, error);
    int count = 0;
    m_socket->writeTo(data, length, count, host, port, error);
    return nyx_net::failed(error) ? failed(error, WriteFailed) : count;
}

int NyxUDPConnection::writeTo(char const* data, int length, NyxSharedPtr<NyxString const> destination,
                              unsigned int milliseconds)
{
    return whenReady(NyxSocketImp::Writable, milliseconds, [&] { return writeTo(data, length, destination); });
}

void NyxUDPConnection::shutdown()
{
    // An unbound connection has nothing to close, so repeated calls and the destructor end here.
    if (!m_bound)
        return;
    closeSocket(m_asynchronous);
    m_bound = 0;
    m_connected = 0;
}

void NyxUDPConnection::processEvent(NyxSharedPtr<NyxEvent> event)
{
    // Events that did not come from the current socket are dropped, such as those posted before
    // disconnect replaced it.
    if (!fromSocket(event))
        return;
    char const* code = event->eventCode();
    if (code == SE_Write)
        postMessage(WriteEvent, NyxSharedPtr<NyxObject>(), 0);
    else if (code == SE_Read)
        postMessage(ReadEvent, NyxSharedPtr<NyxObject>(), 0);
    else if (code == SE_Error)
        postMessage(ErrorEvent, NyxSharedPtr<NyxObject>(), SocketFailed);
    else if (code == SE_Close)
        postMessage(DisconnectEvent, NyxSharedPtr<NyxObject>(), 0);
}
