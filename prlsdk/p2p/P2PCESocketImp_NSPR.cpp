#include "prlsdk/p2p/P2PCESocketImp_NSPR.h"

#include <cstdio>
#include <exception>

#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCENetManager.h"
#include "prlsdk/rm_network/synch_resolver.h"

namespace sock = orvnet::socket;

namespace {

constexpr int s_resolveTimeoutMs = 5000;

int as_timeout(sock::IntervalTime timeout)
{
    return timeout == sock::INTERVAL_NO_TIMEOUT ? -1 : static_cast<int>(timeout);
}

} // namespace

P2PCESocketImp_NSPR::~P2PCESocketImp_NSPR()
{
    P2PCESocketImp_NSPR::shutdown();
    P2PCESocketImp_NSPR::close();
}

void P2PCESocketImp_NSPR::processEvent(void*, int) {}

void P2PCESocketImp_NSPR::initialize(int type, bool nonBlocking, bool& ok)
{
    if (!ok)
        return;
    if (type != Tcp && type != Udp) {
        ok = false;
        return;
    }
    m_descriptor = type == Tcp ? sock::NewTCPSocket() : sock::NewUDPSocket();
    if (!m_descriptor) {
        P2P_ERROR("Error allocating socket");
        ok = false;
        return;
    }
    if (nonBlocking && !setNonBlocking()) {
        P2PCESocketImp_NSPR::close();
        P2P_ERROR("Error setting socket to non-blocking");
        ok = false;
        return;
    }
    m_shutdown = false;
    m_state = Created;
    m_type = type;
}

bool P2PCESocketImp_NSPR::setNonBlocking()
{
    auto* descriptor = m_descriptor.load();
    if (!descriptor)
        return false;
    int mode = 0;
    if (sock::SetNonBlocking(descriptor, 1) == sock::NET_SUCCESS &&
        sock::GetNonBlocking(descriptor, mode) == sock::NET_SUCCESS && mode)
        return true;
    P2P_ERROR("Error setting non-blocking");
    printP2PErrorForNSPRError();
    return false;
}

void P2PCESocketImp_NSPR::createNetAddr(const P2PString& host, std::uint16_t port, sock::NetAddr& address)
{
    address = sock::NetAddr{};
    if (host != "ADDR_ANY" && sock::StringToNetAddr(host.c_str(), address) != sock::NET_SUCCESS) {
        address = sock::NetAddr{};
        orvnet::dns::synch_resolver resolver(host, s_resolveTimeoutMs);
        std::lock_guard guard(resolver.lock_);
        if (!resolver.error_info_ && resolver.host_info_ && !resolver.host_info_->addresses.empty() &&
            sock::StringToNetAddr(resolver.host_info_->addresses.front().c_str(), address) != sock::NET_SUCCESS)
            address = sock::NetAddr{};
    }
    address.port = port;
}

void P2PCESocketImp_NSPR::extractInfoFromNetAddr(const sock::NetAddr& address, P2PString& host,
                                                 std::uint16_t& port)
{
    char text[255] = {};
    sock::NetAddrToString(address, text, sizeof text);
    host = text;
    port = address.port;
}

void P2PCESocketImp_NSPR::bind(const P2PString& host, std::uint16_t port, bool& ok)
{
    sock::NetAddr address;
    createNetAddr(host, port, address);
    // Address reuse lets a TCP port be bound again while old connections linger. On UDP it would
    // let a second socket, of this process or another, bind the same port and take its datagrams.
    if (type() == Tcp)
        setReuseAddr(reuseAddr(), ok);
    if (!ok)
        return;
    if (sock::Bind(m_descriptor, address) == sock::NET_SUCCESS) {
        m_state = Bound;
    } else {
        P2P_DEBUG("bind failure");
        ok = false;
    }
}

void P2PCESocketImp_NSPR::connect(const sock::NetAddr& address, bool, bool& ok, sock::IntervalTime timeout)
{
    if (!ok)
        return;
    if (!m_descriptor) {
        ok = false;
        return;
    }
    if (sock::Connect(m_descriptor, address, as_timeout(timeout)) == sock::NET_SUCCESS) {
        m_state = Connected;
        return;
    }
    m_state = Connecting;
    if (sock::GetError() == sock::CONNECT_IN_PROGRESS_ERROR)
        return;
    printP2PErrorForNSPRError();
    P2P_ERROR("connection failure");
    ok = false;
}

int P2PCESocketImp_NSPR::read(char* buffer, int length)
{
    if (!m_descriptor)
        return -1;
    return sock::Recv(m_descriptor, buffer, length, 0, -1);
}

int P2PCESocketImp_NSPR::read(char* buffer, int length, sock::IntervalTime timeout, int flags)
{
    if (!m_descriptor)
        return -1;
    const int count = sock::Recv(m_descriptor, buffer, length, flags, as_timeout(timeout));
    if (count < 0)
        return sock::GetError() == sock::IO_TIMEOUT_ERROR ? 0 : count;
    if (count == 0) {
        P2P_DEBUG("read returned 0 for socket=%p", static_cast<void*>(this));
        return -1;
    }
    return count;
}

int P2PCESocketImp_NSPR::readFrom(char* buffer, int length, sock::NetAddr& sender)
{
    sender = sock::NetAddr{};
    if (!m_descriptor)
        return -1;
    return sock::RecvFrom(m_descriptor, buffer, length, 0, sender, -1);
}

int P2PCESocketImp_NSPR::write(const char* bytes, int length)
{
    if (!m_descriptor)
        return -1;
    return sock::Send(m_descriptor, bytes, length, 0, -1);
}

int P2PCESocketImp_NSPR::writeTo(const char* bytes, int length, const sock::NetAddr& address)
{
    if (!m_descriptor)
        return -1;
    return sock::SendTo(m_descriptor, bytes, length, 0, address, -1);
}

bool P2PCESocketImp_NSPR::writeFully(const char* bytes, int length, sock::IntervalTime timeout)
{
    int sent = 0;
    while (sent < length) {
        const int count = P2PCESocketImp_NSPR::write(bytes + sent, length - sent);
        if (count > 0)
            sent += count;
        else if (count == 0 || !wouldBlock() || select(Writable, timeout) != Writable)
            return false;
    }
    return true;
}

bool P2PCESocketImp_NSPR::wouldBlock()
{
    const auto error = sock::GetError();
    return error == sock::WOULD_BLOCK_ERROR || error == sock::PENDING_INTERRUPT_ERROR;
}

void P2PCESocketImp_NSPR::listen(int, bool&) {}

bool P2PCESocketImp_NSPR::getConnectionSuccess()
{
    return true;
}

int P2PCESocketImp_NSPR::select(int interest, sock::IntervalTime timeout)
{
    auto* descriptor = m_descriptor.load();
    if (!interest || !descriptor)
        return 0;
    sock::PollDesc entry{};
    entry.fd = descriptor;
    entry.in_flags = static_cast<PRInt16>(((interest & Readable) ? sock::NET_POLL_READ : 0) |
                                          ((interest & Writable) ? sock::NET_POLL_WRITE : 0) |
                                          ((interest & Error) ? sock::NET_POLL_EXCEPT : 0));
    if (sock::Poll(&entry, 1, as_timeout(timeout)) <= 0)
        return 0;
    int result = 0;
    if (entry.out_flags & (sock::NET_POLL_READ | sock::NET_POLL_HUP))
        result |= Readable;
    if (entry.out_flags & sock::NET_POLL_WRITE)
        result |= Writable;
    if (entry.out_flags & (sock::NET_POLL_EXCEPT | sock::NET_POLL_ERR | sock::NET_POLL_NVAL))
        result |= Error;
    return result & interest;
}

namespace {

// Runs one socket-layer option call on the descriptor; false (and the error lines) when it fails.
template <class Call>
bool option_call(sock::_FileDesc* descriptor, const char* failure, const char* function, Call call)
{
    if (descriptor && call(descriptor) == sock::NET_SUCCESS)
        return true;
    orvlog_error(P2P_LOG_MODULE, function, "%s", failure);
    if (descriptor)
        P2PCESocketImp_NSPR::printP2PErrorForNSPRError();
    return false;
}

} // namespace

void P2PCESocketImp_NSPR::setReuseAddr(bool flag, bool& ok)
{
    if (!ok)
        return;
    ok = option_call(m_descriptor, "Error setting reuse address", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::SetReuseAddr(fd, flag ? 1 : 0); });
}

bool P2PCESocketImp_NSPR::reuseAddr()
{
    int value = 0;
    return option_call(m_descriptor, "Error getting reuse addr", __PRETTY_FUNCTION__,
                       [&](auto* fd) { return sock::GetReuseAddr(fd, value); });
}

void P2PCESocketImp_NSPR::setRecvBufferSize(unsigned size, bool& ok)
{
    ok = option_call(m_descriptor, "Error setting receive buffer size", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::SetRecvBufferSize(fd, size); });
}

unsigned P2PCESocketImp_NSPR::recvBufferSize(bool& ok)
{
    unsigned size = 0;
    ok = option_call(m_descriptor, "Error getting receive buffer size", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::GetRecvBufferSize(fd, size); });
    return size;
}

void P2PCESocketImp_NSPR::setSendBufferSize(unsigned size, bool& ok)
{
    ok = option_call(m_descriptor, "Error setting send buffer size", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::SetSendBufferSize(fd, size); });
}

unsigned P2PCESocketImp_NSPR::sendBufferSize(bool& ok)
{
    unsigned size = 0;
    ok = option_call(m_descriptor, "Error getting send buffer size", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::GetSendBufferSize(fd, size); });
    return size;
}

void P2PCESocketImp_NSPR::setNoDelay(bool flag, bool& ok)
{
    ok = option_call(m_descriptor, "Error setting no delay", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::SetNoDelay(fd, flag ? 1 : 0); });
}

bool P2PCESocketImp_NSPR::noDelay(bool& ok)
{
    int flag = 0;
    ok = option_call(m_descriptor, "Error getting no delay", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::GetNoDelay(fd, flag); });
    return flag != 0;
}

void P2PCESocketImp_NSPR::setKeepAlive(bool flag, bool& ok)
{
    ok = option_call(m_descriptor, "Error setting keep alive", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::SetKeepAlive(fd, flag ? 1 : 0); });
}

bool P2PCESocketImp_NSPR::keepAlive(bool& ok)
{
    int flag = 0;
    ok = option_call(m_descriptor, "Error getting keep alive", __PRETTY_FUNCTION__,
                     [&](auto* fd) { return sock::GetKeepAlive(fd, flag); });
    return flag != 0;
}

void P2PCESocketImp_NSPR::getLocalInfo(P2PString& host, std::uint16_t& port) const
{
    sock::NetAddr address;
    if (m_descriptor && sock::GetSockName(m_descriptor, address) == sock::NET_SUCCESS)
        extractInfoFromNetAddr(address, host, port);
}

void P2PCESocketImp_NSPR::getRemoteInfo(P2PString& host, std::uint16_t& port) const
{
    sock::NetAddr address;
    if (m_descriptor && sock::GetPeerName(m_descriptor, address) == sock::NET_SUCCESS)
        extractInfoFromNetAddr(address, host, port);
}

void P2PCESocketImp_NSPR::triggerCallback(int action)
{
    const int state = m_state.load();
    // A closed socket hears only of its removal from the poll set.
    if (state == Closed && action != Removed)
        return;
    switch (action) {
    case Writable:
    case Readable:
        if (state == Connecting) {
            m_state = Connected;
            triggerEvent(this, PGE_Connected);
        } else if (action == Readable) {
            triggerEvent(this, PGE_Readable);
        }
        break;
    case Error:
        triggerEvent(this, state == Connected ? PGE_Reset : PGE_Failed);
        break;
    case Removed:
        triggerEvent(this, PGE_Closed);
        break;
    default:
        break;
    }
}

void P2PCESocketImp_NSPR::triggerEvent(void* context, int kind)
{
    if (auto* callback = m_callback.load())
        callback->processEvent(context, kind);
    else
        processEvent(context, kind);
}

void P2PCESocketImp_NSPR::shutdown()
{
    P2P_DEBUG("shutdown called for socket=%p", static_cast<void*>(this));
    if (auto* descriptor = m_descriptor.load(); descriptor && sock::Shutdown(descriptor, PR_SHUTDOWN_BOTH) != sock::NET_SUCCESS)
        P2P_ERROR("Error in orvnet::socket::Shutdown");
    m_state = Closed;
    m_shutdown = true;
}

void P2PCESocketImp_NSPR::close()
{
    P2P_DEBUG("close called for socket=%p", static_cast<void*>(this));
    if (auto* manager = m_manager.load())
        manager->forget(this);
    if (auto* descriptor = m_descriptor.exchange(nullptr)) {
        if (sock::Close(descriptor) != sock::NET_SUCCESS)
            P2P_ERROR("Error in orvnet::socket::Close");
        m_callback = nullptr;
    }
    m_state = Closed;
}

void P2PCESocketImp_NSPR::printP2PErrorForNSPRError()
{
    const auto error = sock::GetError();
    P2P_ERROR("*** ERROR = %d", static_cast<int>(error));
    const char* text = "unhandled NSPR network result";
    switch (error) {
    case sock::CONNECT_RESET_ERROR:
    case sock::CONNECT_ABORTED_ERROR:
    case sock::NOT_CONNECTED_ERROR:
        text = "*** ERROR NetworkConnectionClosed";
        break;
    case sock::BAD_ADDRESS_ERROR:
    case sock::ADDRESS_NOT_SUPPORTED_ERROR:
    case sock::ADDRESS_NOT_AVAILABLE_ERROR:
    case sock::SOCKET_ADDRESS_IS_BOUND_ERROR:
        text = "*** ERROR netInvalidNetworkAddress";
        break;
    case sock::CONNECT_TIMEOUT_ERROR:
    case sock::IO_TIMEOUT_ERROR:
        text = "*** ERROR netConnectionTimeout";
        break;
    case sock::CONNECT_REFUSED_ERROR:
        text = "*** ERROR netConnectionRefused";
        break;
    case sock::NETWORK_UNREACHABLE_ERROR:
        text = "*** ERROR netNetworkInterfaceFailure";
        break;
    case sock::ADDRESS_IN_USE_ERROR:
        text = "*** ERROR netAddressInUse";
        break;
    default:
        break;
    }
    P2P_ERROR("%s", text);
}
