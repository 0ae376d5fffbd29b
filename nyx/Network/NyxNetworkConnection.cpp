#include "nyx/Network/NyxNetworkConnection.h"

#include "nyx/Network/NyxFastSocketManager.h"
#include "nyx/Network/NyxNetworkSupport.h"

using nyx_net::failed;

char const* const NyxNetworkConnection::ConnectEvent = "NyxNetworkConnection::ConnectEvent";
char const* const NyxNetworkConnection::ConnectionFailureEvent = "NyxNetworkConnection::ConnectionFailureEvent";
char const* const NyxNetworkConnection::ReadEvent = "NyxNetworkConnection::ReadEvent";
char const* const NyxNetworkConnection::WriteEvent = "NyxNetworkConnection::WriteEvent";
char const* const NyxNetworkConnection::DisconnectEvent = "NyxNetworkConnection::DisconnectEvent";
char const* const NyxNetworkConnection::IncomingConnectionEvent = "NyxNetworkConnection::IncomingConnectionEvent";
char const* const NyxNetworkConnection::ErrorEvent = "NyxNetworkConnection::ErrorEvent";

NyxNetworkConnection::NyxNetworkConnection() = default;

NyxNetworkConnection::NyxNetworkConnection(NyxNetworkConnection const& other)
    : NyxObject(), NyxEventListener(other), NyxEventEmitter(), m_reuseAddr(other.m_reuseAddr),
      m_reusePort(other.m_reusePort), m_lingerOn(other.m_lingerOn), m_lingerSeconds(other.m_lingerSeconds),
      m_exclusiveAddrUse(other.m_exclusiveAddrUse), m_writeEventsWanted(other.m_writeEventsWanted)
{
}

NyxNetworkConnection::~NyxNetworkConnection() = default;

NyxSharedPtr<NyxIPAddress> NyxNetworkConnection::localAddress(NyxError& error) const
{
    if (!failed(error))
        error = NyxCommonErrors::FND_commonNotSupported;
    return NyxSharedPtr<NyxIPAddress>();
}

NyxSharedPtr<NyxIPAddress> NyxNetworkConnection::remoteAddress(NyxError& error) const { return localAddress(error); }

void NyxNetworkConnection::connect(NyxSharedPtr<NyxString const>, int, unsigned int, NyxError& error)
{
    error = NyxCommonErrors::FND_commonNotSupported;
}

void NyxNetworkConnection::connect(NyxSharedPtr<NyxString const> connectionString, int asynchronous, NyxError& error)
{
    if (!failed(error))
        connect(connectionString, asynchronous, 0, error);
}

void NyxNetworkConnection::connect(NyxSharedPtr<NyxString const> connectionString, NyxError& error)
{
    if (!failed(error))
        connect(connectionString, 0, error);
}

void NyxNetworkConnection::setReuseAddr(int on, NyxError& error)
{
    if (!failed(error))
        m_reuseAddr = on;
}

void NyxNetworkConnection::setReusePort(int on, NyxError& error)
{
    if (!failed(error))
        m_reusePort = on;
}

void NyxNetworkConnection::setLinger(int on, unsigned int seconds, NyxError& error)
{
    if (failed(error))
        return;
    m_lingerOn = on;
    m_lingerSeconds = seconds;
}

int NyxNetworkConnection::reuseAddr() const { return m_reuseAddr; }

int NyxNetworkConnection::reusePort() const { return m_reusePort; }

int NyxNetworkConnection::linger(unsigned int& seconds) const
{
    seconds = m_lingerSeconds;
    return m_lingerOn;
}

void NyxNetworkConnection::setRecvBufferSize(unsigned int, NyxError& error)
{
    error = NyxCommonErrors::FND_commonNotSupported;
}

unsigned int NyxNetworkConnection::recvBufferSize(NyxError& error)
{
    error = NyxCommonErrors::FND_commonNotSupported;
    return 0;
}

void NyxNetworkConnection::setSendBufferSize(unsigned int, NyxError& error)
{
    error = NyxCommonErrors::FND_commonNotSupported;
}

unsigned int NyxNetworkConnection::sendBufferSize(NyxError& error)
{
    error = NyxCommonErrors::FND_commonNotSupported;
    return 0;
}

void NyxNetworkConnection::setKeepAlive(int, NyxError& error) { error = NyxCommonErrors::FND_commonNotSupported; }

int NyxNetworkConnection::keepAlive(NyxError& error)
{
    error = NyxCommonErrors::FND_commonNotSupported;
    return 0;
}

void NyxNetworkConnection::setExclusiveAddrUse(int on, NyxError& error)
{
    if (!failed(error))
        m_exclusiveAddrUse = on;
}

int NyxNetworkConnection::exclusiveAddrUse() const { return m_exclusiveAddrUse; }

void NyxNetworkConnection::setWriteEventsWanted(bool wanted) { m_writeEventsWanted = wanted; }

void NyxNetworkConnection::bind(NyxSharedPtr<NyxString const>, int, NyxError& error)
{
    if (!failed(error))
        error = NyxCommonErrors::FND_commonNotSupported;
}

void NyxNetworkConnection::listen(NyxError& error)
{
    if (!failed(error))
        error = NyxCommonErrors::FND_commonNotSupported;
}

NyxSharedPtr<NyxNetworkConnection> NyxNetworkConnection::accept(NyxError& error)
{
    if (!failed(error))
        error = NyxCommonErrors::FND_commonNotSupported;
    return NyxSharedPtr<NyxNetworkConnection>();
}

NyxSharedPtr<NyxNetworkConnection> NyxNetworkConnection::accept(unsigned int, NyxError& error)
{
    return NyxNetworkConnection::accept(error);
}

void NyxNetworkConnection::postMessage(char const* code, NyxSharedPtr<NyxObject> payload, unsigned int parameter)
{
    sendEvent(code, payload, parameter);
}

void NyxNetworkConnection::setTransport(NyxSharedPtr<NyxNetworkConnection>) {}

void NyxNetworkConnection::addSocketToRunLoop(NyxSharedPtr<NyxSocketImp> socket)
{
    NyxFastSocketManager::addSocket(socket);
}

void NyxNetworkConnection::removeSocketFromRunLoop(NyxSharedPtr<NyxSocketImp> socket)
{
    NyxFastSocketManager::removeSocket(socket, NyxFastSocketManager::ClosedNext);
}

void NyxNetworkConnection::postError(NyxError const& error, ErrorSource source)
{
    postMessage(ErrorEvent, NyxString::make(error), source);
}
