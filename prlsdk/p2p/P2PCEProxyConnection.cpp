#include "prlsdk/p2p/P2PCEProxyConnection.h"

#include "orvlog/orvlog.h"

namespace sock = orvnet::socket;

namespace {

// How long a handshake write may wait for room in the send buffer.
constexpr sock::IntervalTime s_writeTimeoutMs = 5000;

} // namespace

P2PCEProxyConnection::P2PCEProxyConnection(const P2PString& proxyHost, std::uint16_t proxyPort,
                                           IP2PCEGenericCB* callback, P2PCENetManager* manager)
    : m_proxyHost(proxyHost), m_proxyPort(proxyPort), m_manager(manager), m_callback(callback)
{
}

void P2PCEProxyConnection::processEvent(void* context, int kind)
{
    if (m_state == 0 || m_state == connectedState()) {
        notify(context, kind);
        return;
    }
    if (kind == PGE_Failed || kind == PGE_Reset || kind == PGE_Closed) {
        fail(context);
        return;
    }
    bool ok = true;
    advanceHandshake(kind, ok);
    if (!ok)
        fail(context);
    else if (m_state == connectedState())
        notify(context, PGE_Connected);
}

void P2PCEProxyConnection::triggerEvent(void* context, int kind)
{
    processEvent(context, kind);
}

P2PString P2PCEProxyConnection::connectionString(const P2PString& host, std::uint16_t port)
{
    return isConnected() ? host + ":" + std::to_string(port) : P2PString();
}

P2PString P2PCEProxyConnection::localConnectionString()
{
    P2PString host;
    std::uint16_t port = 0;
    getLocalInfo(host, port);
    return connectionString(host, port);
}

P2PString P2PCEProxyConnection::remoteConnectionString()
{
    return connectionString(m_destinationHost, m_destinationPort);
}

int P2PCEProxyConnection::read(char* buffer, int length)
{
    return P2PCESocketImp_NSPR::read(buffer, length);
}

int P2PCEProxyConnection::read(char* buffer, const int& length, const sock::IntervalTime&)
{
    return P2PCESocketImp_NSPR::read(buffer, length);
}

int P2PCEProxyConnection::write(const char* bytes, int length)
{
    return P2PCESocketImp_NSPR::write(bytes, length);
}

int P2PCEProxyConnection::write(const char* bytes, const int& length, const sock::IntervalTime&)
{
    return P2PCESocketImp_NSPR::write(bytes, length);
}

void P2PCEProxyConnection::setReuseAddr(bool flag, bool& ok)
{
    if (ok)
        P2PCESocketImp_NSPR::setReuseAddr(flag, ok);
}

bool P2PCEProxyConnection::reuseAddr()
{
    return P2PCESocketImp_NSPR::reuseAddr();
}

bool P2PCEProxyConnection::isAsynchronous()
{
    return false;
}

bool P2PCEProxyConnection::isConnected()
{
    return m_state == connectedState();
}

void P2PCEProxyConnection::shutdown()
{
    m_state = 0;
    P2PCESocketImp_NSPR::shutdown();
}

bool P2PCEProxyConnection::beginConnect(const sock::NetAddr& destination, bool asynchronous, bool& ok,
                                        sock::IntervalTime timeout)
{
    if (!ok)
        return false;
    extractInfoFromNetAddr(destination, m_destinationHost, m_destinationPort);
    m_asynchronous = asynchronous;
    m_timeout = timeout;
    m_reply.clear();
    sock::NetAddr proxy;
    createNetAddr(m_proxyHost, m_proxyPort, proxy);
    initialize(Tcp, asynchronous, ok);
    P2PCESocketImp_NSPR::connect(proxy, asynchronous, ok, timeout);
    if (!ok) {
        shutdown();
        P2P_ERROR("FAILED TO CONNECT TO PROXY");
        return false;
    }
    m_state = 1;
    if (!asynchronous)
        return true;
    if (state() == Connected)
        processEvent(static_cast<P2PCESocketImp_NSPR*>(this), PGE_Connected);
    if (m_manager)
        m_manager->startProcessing(this);
    return false;
}

P2PCEProxyConnection::Reply P2PCEProxyConnection::readReply(std::size_t needed, sock::IntervalTime timeout)
{
    char buffer[512];
    while (m_reply.size() < needed) {
        const int wanted = static_cast<int>(std::min(sizeof buffer, needed - m_reply.size()));
        int count = 0;
        if (m_asynchronous) {
            count = P2PCESocketImp_NSPR::read(buffer, wanted);
            if (count < 0 && wouldBlock())
                return Reply::Pending;
            if (count <= 0)
                return Reply::Failed;
        } else if (timeout != 0) {
            count = P2PCESocketImp_NSPR::read(buffer, wanted, timeout, 0);
            if (count == 0)
                return Reply::TimedOut;
            if (count < 0)
                return Reply::Failed;
        } else {
            count = P2PCESocketImp_NSPR::read(buffer, wanted);
            if (count < 0 && wouldBlock())
                continue;
            if (count <= 0)
                return Reply::Failed;
        }
        m_reply.append(buffer, static_cast<std::size_t>(count));
    }
    return Reply::Complete;
}

bool P2PCEProxyConnection::sendAll(const char* bytes, std::size_t length)
{
    return writeFully(bytes, static_cast<int>(length), m_asynchronous || m_timeout == 0 ? s_writeTimeoutMs : m_timeout);
}

void P2PCEProxyConnection::detachFromManager()
{
    if (!m_manager)
        return;
    if (m_manager->onPollThread())
        m_manager->forget(this);
    else if (m_manager->stopProcessing(this))
        m_manager->waitUntilDropped(this);
}

void P2PCEProxyConnection::notify(void* context, int kind)
{
    if (m_callback)
        m_callback->processEvent(context, kind);
}

void P2PCEProxyConnection::fail(void* context)
{
    notify(context, PGE_Closed);
    shutdown();
}
