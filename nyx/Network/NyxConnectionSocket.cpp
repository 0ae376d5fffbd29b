#include "nyx/Network/NyxConnectionSocket.h"

#include "nyx/Network/NyxNetworkSupport.h"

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

void NyxConnectionSocket::create(int kind, int nonBlocking, NyxNetworkConnection const& owner, NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    m_socket = NyxSocketImp::create();
    m_socket->initialize(kind, nonBlocking, error);
    applyStored(owner, error);
}

void NyxConnectionSocket::applyStored(NyxNetworkConnection const& owner, NyxError& error)
{
    if (!m_socket || nyx_net::failed(error))
        return;
    if (owner.reuseAddr())
        m_socket->setReuseAddr(1, error);
    if (owner.reusePort())
        m_socket->setReusePort(1, error);
    unsigned int seconds = 0;
    if (owner.linger(seconds))
        m_socket->setLinger(1, seconds, error);
}

void NyxConnectionSocket::setRecvBufferSize(unsigned int size, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setRecvBufferSize(size, error); });
}

unsigned int NyxConnectionSocket::recvBufferSize(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.recvBufferSize(error); });
}

void NyxConnectionSocket::setSendBufferSize(unsigned int size, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setSendBufferSize(size, error); });
}

unsigned int NyxConnectionSocket::sendBufferSize(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.sendBufferSize(error); });
}

void NyxConnectionSocket::setKeepAlive(int on, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setKeepAlive(on, error); });
}

int NyxConnectionSocket::keepAlive(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.keepAlive(error); });
}

void NyxConnectionSocket::setNoDelay(int on, NyxError& error)
{
    onSocket(m_socket, error, [&](NyxSocketImp& socket) { socket.setNoDelay(on, error); });
}

int NyxConnectionSocket::noDelay(NyxError& error)
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.noDelay(error); });
}

NyxSharedPtr<NyxIPAddress> NyxConnectionSocket::localAddress(NyxError& error) const
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.localAddress(error); });
}

NyxSharedPtr<NyxIPAddress> NyxConnectionSocket::remoteAddress(NyxError& error) const
{
    return onSocket(m_socket, error, [&](NyxSocketImp& socket) { return socket.remoteAddress(error); });
}

NyxSharedPtr<NyxString> NyxConnectionSocket::localConnectionString() const
{
    NyxError error;
    return connectionString(localAddress(error));
}

NyxSharedPtr<NyxString> NyxConnectionSocket::remoteConnectionString() const
{
    NyxError error;
    return connectionString(remoteAddress(error));
}
