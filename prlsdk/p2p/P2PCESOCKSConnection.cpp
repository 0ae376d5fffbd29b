#include "prlsdk/p2p/P2PCESOCKSConnection.h"

#include "orvlog/orvlog.h"

namespace sock = orvnet::socket;

namespace {

constexpr std::size_t s_methodReplySize = 2;
constexpr std::size_t s_authReplySize = 2;
constexpr std::size_t s_socks4ReplySize = 8;
// Version, reply code, reserved, address type: enough to know the rest of a version 5 reply.
constexpr std::size_t s_socks5ReplyHead = 4;
constexpr unsigned char s_methodNone = 0x00;
constexpr unsigned char s_methodPassword = 0x02;
constexpr unsigned char s_methodRefused = 0xFF;

void appendAddress(std::string& bytes, const sock::NetAddr& address, bool portFirst)
{
    const char port[] = {static_cast<char>(address.port >> 8), static_cast<char>(address.port)};
    const char ip[] = {static_cast<char>(address.ip >> 24), static_cast<char>(address.ip >> 16),
                       static_cast<char>(address.ip >> 8), static_cast<char>(address.ip)};
    if (portFirst)
        bytes.append(port, 2).append(ip, 4);
    else
        bytes.append(ip, 4).append(port, 2);
}

} // namespace

P2PCESOCKSConnection::P2PCESOCKSConnection(const P2PString& proxyHost, std::uint16_t proxyPort,
                                           IP2PCEGenericCB* callback, P2PCENetManager* manager)
    : P2PCEProxyConnection(proxyHost, proxyPort, callback, manager)
{
}

P2PCESOCKSConnection::~P2PCESOCKSConnection()
{
    detachFromManager();
}

void P2PCESOCKSConnection::setUsername(const P2PString& user, bool& ok)
{
    if (!ok)
        return;
    if (user.size() > s_maxCredential) {
        P2P_ERROR("user name longer than %d bytes", static_cast<int>(s_maxCredential));
        ok = false;
        return;
    }
    m_user = user;
}

void P2PCESOCKSConnection::setPassword(const P2PString& password, bool& ok)
{
    if (!ok)
        return;
    if (password.size() > s_maxCredential) {
        P2P_ERROR("password longer than %d bytes", static_cast<int>(s_maxCredential));
        ok = false;
        return;
    }
    m_password = password;
}

void P2PCESOCKSConnection::connect(const sock::NetAddr& destination, bool asynchronous, bool& ok,
                                   sock::IntervalTime timeout)
{
    if (!beginConnect(destination, asynchronous, ok, timeout))
        return;
    if (m_version == SOCKS5) {
        sendHello(ok);
        handleHelloResponse(ok, timeout);
        if (ok && m_state == AuthSent)
            handleAuthResponse(ok, timeout);
    } else {
        m_state = ReadyToConnect;
    }
    sendConnect(ok);
    handleConnectResponse(ok, timeout);
    if (!ok)
        shutdown();
}

bool P2PCESOCKSConnection::replyComplete(std::size_t needed, sock::IntervalTime timeout, const char* failure,
                                         bool& ok)
{
    switch (readReply(needed, timeout)) {
    case Reply::Complete:
        return true;
    case Reply::Pending:
        return false;
    case Reply::TimedOut:
        P2P_ERROR("TIMEOUT");
        break;
    case Reply::Failed:
        P2P_ERROR("%s", failure);
        break;
    }
    ok = false;
    return false;
}

void P2PCESOCKSConnection::sendHello(bool& ok)
{
    if (!ok)
        return;
    const std::string hello = m_user.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
    m_reply.clear();
    m_state = HelloSent;
    if (!sendAll(hello.data(), hello.size())) {
        P2P_ERROR("FAILED TO SEND PROXY CONN STRING");
        ok = false;
    }
}

void P2PCESOCKSConnection::handleHelloResponse(bool& ok, sock::IntervalTime timeout)
{
    if (!ok || !replyComplete(s_methodReplySize, timeout, "FAILED TO PARSE PROXY RESPONSE", ok))
        return;
    const auto method = static_cast<unsigned char>(m_reply[1]);
    if (method == s_methodRefused) {
        P2P_ERROR("FAILED TO PARSE PROXY RESPONSE");
        ok = false;
    } else if (method == s_methodPassword) {
        if (m_user.empty()) {
            P2P_ERROR("AUTHENTICATION REQUIRED");
            ok = false;
        } else {
            sendAuth(ok);
        }
    } else {
        m_state = ReadyToConnect;
    }
}

void P2PCESOCKSConnection::sendAuth(bool& ok)
{
    if (!ok)
        return;
    if (m_user.size() > s_maxCredential) {
        P2P_ERROR("INVALID USERNAME");
        ok = false;
        return;
    }
    if (m_password.size() > s_maxCredential) {
        P2P_ERROR("FAILED TO SEND AUTH RESPONSE");
        ok = false;
        return;
    }
    // One request in one write: version 1, then the user name and the password, each behind its length.
    std::string request(1, '\x01');
    request += static_cast<char>(m_user.size());
    request += m_user;
    request += static_cast<char>(m_password.size());
    request += m_password;
    m_reply.clear();
    m_state = AuthSent;
    if (!sendAll(request.data(), request.size())) {
        P2P_ERROR("FAILED TO SEND AUTH");
        ok = false;
    }
}

void P2PCESOCKSConnection::handleAuthResponse(bool& ok, sock::IntervalTime timeout)
{
    if (!ok || !replyComplete(s_authReplySize, timeout, "AUTH RESPONSE FAILED", ok))
        return;
    if (m_reply[1] != 0) {
        P2P_ERROR("AUTH FAILED");
        ok = false;
        return;
    }
    m_state = ReadyToConnect;
}

void P2PCESOCKSConnection::sendConnect(bool& ok)
{
    if (!ok)
        return;
    sock::NetAddr destination;
    sock::StringToNetAddr(m_destinationHost.c_str(), destination);
    destination.port = m_destinationPort;
    std::string request;
    if (m_version == SOCKS4) {
        request = std::string("\x04\x01", 2);
        appendAddress(request, destination, true);
        request += '\0';
    } else {
        request = std::string("\x05\x01\x00\x01", 4);
        appendAddress(request, destination, false);
    }
    m_reply.clear();
    m_state = ConnectSent;
    if (!sendAll(request.data(), request.size())) {
        P2P_ERROR("CONNECT SEND FAILED");
        ok = false;
    }
}

std::size_t P2PCESOCKSConnection::connectReplyLength() const
{
    if (m_version == SOCKS4)
        return s_socks4ReplySize;
    if (m_reply.size() < s_socks5ReplyHead)
        return s_socks5ReplyHead;
    switch (m_reply[3]) {
    case 0x01: // IPv4 address and port
        return s_socks5ReplyHead + 4 + 2;
    case 0x04: // IPv6 address and port
        return s_socks5ReplyHead + 16 + 2;
    case 0x03: // a name behind its length byte, and the port
        return m_reply.size() < s_socks5ReplyHead + 1
                   ? s_socks5ReplyHead + 1
                   : s_socks5ReplyHead + 1 + static_cast<unsigned char>(m_reply[4]) + 2;
    default:
        return 0;
    }
}

void P2PCESOCKSConnection::handleConnectResponse(bool& ok, sock::IntervalTime timeout)
{
    if (!ok)
        return;
    // The length of a version 5 reply is known only piece by piece.
    for (std::size_t needed = connectReplyLength(); needed > m_reply.size(); needed = connectReplyLength()) {
        if (!replyComplete(needed, timeout, "CONNECT  FAILED", ok))
            return;
    }
    const char granted = m_version == SOCKS4 ? '\x5A' : '\x00';
    if (connectReplyLength() == 0 || m_reply[1] != granted) {
        P2P_ERROR("CONNECT  FAILED");
        ok = false;
        return;
    }
    m_state = Connected;
}

void P2PCESOCKSConnection::advanceHandshake(int kind, bool& ok)
{
    const P2PCESOCKSState state = socksState();
    if (state == Connecting && kind == PGE_Connected) {
        if (m_version == SOCKS5)
            sendHello(ok);
        else
            sendConnect(ok);
        return;
    }
    if (kind != PGE_Readable)
        return;
    if (state == HelloSent)
        handleHelloResponse(ok, 0);
    else if (state == AuthSent)
        handleAuthResponse(ok, 0);
    else if (state == ConnectSent)
        handleConnectResponse(ok, 0);
    // After the method or authentication reply the connection request goes out when it is due.
    if (ok && m_state == ReadyToConnect)
        sendConnect(ok);
}
