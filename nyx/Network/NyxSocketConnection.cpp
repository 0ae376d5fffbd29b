#include "nyx/Network/NyxSocketConnection.h"

#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxTCPConnection.h"

using nyx_net::failed;

namespace {

template <class Operation>
auto onSocket(NyxSharedPtr<NyxSocketImp> const& socket, NyxError& error, Operation operation)
    -> decltype(operation(*socket))
{
    if (!socket) {
        error = NyxCommonErrors::FND_netInvalidConnectionState;
        return decltype(operation(*socket))();
    }
    return operation(*socket);
}

NyxSharedPtr<NyxString> connectionString(NyxSharedPtr<NyxIPAddress> const& address)
{
    NyxSharedPtr<NyxString> text = address ? address->asString(1) : NyxSharedPtr<NyxString>();
    return text ? text : NyxString::make("");
}

}  // namespace

NyxSocketConnection::~NyxSocketConnection() = default;

void NyxSocketConnection::parseLocal(NyxSharedPtr<NyxString const> connectionString, NyxSharedPtr<NyxString>& host,
                                     unsigned short& port, NyxError& error)
{
    if (!connectionString || connectionString->isEmpty())
        connectionString = NyxString::make("ADDR_ANY:0");
    NyxTCPConnection::parseConnectionString(connectionString, host, port, error);
}

void NyxSocketConnection::parseDestination(NyxSharedPtr<NyxString const> connectionString,
                                           NyxSharedPtr<NyxString>& host, unsigned short& port, NyxError& error)
{
    NyxTCPConnection::parseConnectionString(connectionString, host, port, error);
    if (!failed(error) && port == 0)
        error = NyxCommonErrors::FND_netInvalidConnectionString;
}

void NyxSocketConnection::createSocket(int kind, int nonBlocking, NyxError& error)
{
    if (failed(error))
        return;
    m_socket = NyxSocketImp::create();
    m_socket->initialize(kind, nonBlocking, error);
    applyStoredOptions(error);
}

void NyxSocketConnection::applyStoredOptions(NyxError& error)
{
    if (!m_socket || failed(error))
        return;
    m_socket->setWriteEventsWanted(writeEventsWanted());
    if (reuseAddr())
        m_socket->setReuseAddr(1, error);
    if (reusePort())
        m_socket->setReusePort(1, error);
    unsigned int seconds = 0;
    if (linger(seconds))
        m_socket->setLinger(1, seconds, error);
}

void NyxSocketConnection::watchSocket()
{
    m_socket->setListener(NyxWeakPtr<NyxEventListener>(this));
    addSocketToRunLoop(m_socket);
}

void NyxSocketConnection::closeSocket(int watched)
{
    if (!m_socket)
        return;
    if (watched)
        removeSocketFromRunLoop(m_socket);
    m_socket->shutdown();
    m_socket->close();
}

bool NyxSocketConnection::fromSocket(NyxSharedPtr<NyxEvent> const& event) const
{
    return m_socket && event->eventSource().unsafeGet() == static_cast<NyxEventEmitter*>(m_socket.get());
}

NyxSharedPtr<NyxString> NyxSocketConnection::localConnectionString() const
{
    NyxError error;
    return connectionString(localAddress(error));
}

NyxSharedPtr<NyxIPAddress> NyxSocketConnection::localAddress(NyxError& error) const
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.localAddress(error); });
}

NyxSharedPtr<NyxString> NyxSocketConnection::remoteConnectionString() const
{
    NyxError error;
    return connectionString(remoteAddress(error));
}

NyxSharedPtr<NyxIPAddress> NyxSocketConnection::remoteAddress(NyxError& error) const
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.remoteAddress(error); });
}

void NyxSocketConnection::setRecvBufferSize(unsigned int size, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setRecvBufferSize(size, error); });
}

unsigned int NyxSocketConnection::recvBufferSize(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.recvBufferSize(error); });
}

void NyxSocketConnection::setSendBufferSize(unsigned int size, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setSendBufferSize(size, error); });
}

unsigned int NyxSocketConnection::sendBufferSize(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.sendBufferSize(error); });
}

void NyxSocketConnection::setKeepAlive(int on, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setKeepAlive(on, error); });
}

int NyxSocketConnection::keepAlive(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.keepAlive(error); });
}

void NyxSocketConnection::setNoDelay(int on, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setNoDelay(on, error); });
}

int NyxSocketConnection::noDelay(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.noDelay(error); });
}

void NyxSocketConnection::setReuseAddr(int on, NyxError& error)
{
    NyxNetworkConnection::setReuseAddr(on, error);
    if (m_socket)
        m_socket->setReuseAddr(on, error);
}

void NyxSocketConnection::setReusePort(int on, NyxError& error)
{
    NyxNetworkConnection::setReusePort(on, error);
    if (m_socket)
        m_socket->setReusePort(on, error);
}

void NyxSocketConnection::setLinger(int on, unsigned int seconds, NyxError& error)
{
    NyxNetworkConnection::setLinger(on, seconds, error);
    if (m_socket)
        m_socket->setLinger(on, seconds, error);
}

void NyxSocketConnection::setExclusiveAddrUse(int on, NyxError& error)
{
    NyxNetworkConnection::setExclusiveAddrUse(on, error);
    if (m_socket && !failed(error))
        m_socket->setExclusiveAddrUse(on, error);
}

void NyxSocketConnection::setWriteEventsWanted(bool wanted)
{
    NyxNetworkConnection::setWriteEventsWanted(wanted);
    if (m_socket)
        m_socket->setWriteEventsWanted(wanted);
}
