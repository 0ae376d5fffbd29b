#include "prlsdk/p2p/P2PCEHTTPSConnection.h"

#include <cstring>

#include "orvlog/orvlog.h"

namespace sock = orvnet::socket;

namespace {

std::string base64(const std::string& bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i)
            group = (group << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0);
        for (std::size_t i = 0; i < 4; ++i)
            text += i <= count ? digits[(group >> (18 - 6 * i)) & 63] : '=';
    }
    return text;
}

// Where the header ends (just past its empty line), or npos.
std::size_t headerEnd(const std::string& text)
{
    const std::size_t crlf = text.find("\r\n\r\n");
    const std::size_t lf = text.find("\n\n");
    const std::size_t a = crlf == std::string::npos ? crlf : crlf + 4;
    const std::size_t b = lf == std::string::npos ? lf : lf + 2;
    return std::min(a, b);
}

// Whether the status line is "HTTP/x.y 200 ...".
bool granted(const std::string& reply)
{
    const std::string line = reply.substr(0, reply.find('\n'));
    const std::size_t space = line.find(' ');
    return line.compare(0, 5, "HTTP/") == 0 && space != std::string::npos &&
           line.compare(space + 1, 3, "200") == 0 &&
           (line.size() == space + 4 || line[space + 4] == ' ' || line[space + 4] == '\r');
}

} // namespace

P2PCEHTTPSConnection::P2PCEHTTPSConnection(const P2PString& proxyHost, std::uint16_t proxyPort,
                                           IP2PCEGenericCB* callback, P2PCENetManager* manager)
    : P2PCEProxyConnection(proxyHost, proxyPort, callback, manager)
{
}

P2PCEHTTPSConnection::~P2PCEHTTPSConnection()
{
    detachFromManager();
}

void P2PCEHTTPSConnection::connect(const sock::NetAddr& destination, bool asynchronous, bool& ok,
                                   sock::IntervalTime timeout)
{
    if (!ok)
        return;
    if (m_proxyPort == 0 || m_proxyHost.empty()) {
        P2PString host;
        std::uint16_t port = 0;
        extractInfoFromNetAddr(destination, host, port);
        P2P_ERROR("Invalid proxy information for url %s:%d proxy %s:%d", host.c_str(), port, m_proxyHost.c_str(),
                  m_proxyPort);
        ok = false;
        return;
    }
    if (!beginConnect(destination, asynchronous, ok, timeout))
        return;
    sendConnect(ok);
    handleConnectResponse(ok, timeout);
    if (!ok)
        shutdown();
}

std::string P2PCEHTTPSConnection::request(bool forLog) const
{
    std::string text = "CONNECT " + m_destinationHost + ":" + std::to_string(m_destinationPort) +
                       " HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\nHost: " + m_destinationHost + "\r\n";
    if (!m_user.empty())
        text += "Proxy-Authorization: Basic " + (forLog ? std::string("<hidden>") : base64(m_user + ":" + m_password)) +
                "\r\n";
    return text + "Content-Length: 0\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n";
}

void P2PCEHTTPSConnection::sendConnect(bool& ok)
{
    if (!ok)
        return;
    const std::string text = request(false);
    m_state = RequestSent;
    if (!sendAll(text.data(), text.size())) {
        P2P_ERROR("FAILED TO SEND PROXY CONN STRING");
        ok = false;
        return;
    }
    P2P_DEBUG("Sent %d byte\n%s", static_cast<int>(text.size()), request(true).c_str());
}

P2PCEHTTPSConnection::Header P2PCEHTTPSConnection::readHeader(sock::IntervalTime timeout)
{
    char buffer[s_replyCapacity];
    auto* descriptor = rawSocket();
    if (!descriptor)
        return Header::Failed;
    const int wait = m_asynchronous ? 0 : (timeout == 0 ? -1 : static_cast<int>(timeout));
    for (;;) {
        if (m_reply.size() >= s_replyCapacity - 2)
            return Header::Failed;
        // Look at what is there, then take only the bytes that belong to the header.
        const int room = static_cast<int>(s_replyCapacity - 1 - m_reply.size());
        const int count = sock::Recv(descriptor, buffer, room, PR_MSG_PEEK, wait);
        if (count < 0 && m_asynchronous && wouldBlock())
            return Header::Pending;
        if (count < 0 && sock::GetError() == sock::IO_TIMEOUT_ERROR)
            P2P_ERROR("FAILED TO PARSE CONNECT RESPONSE %d", 0);
        if (count <= 0)
            return Header::Failed;
        const std::size_t before = m_reply.size();
        m_reply.append(buffer, static_cast<std::size_t>(count));
        const std::size_t end = headerEnd(m_reply);
        const std::size_t take = end == std::string::npos ? static_cast<std::size_t>(count) : end - before;
        m_reply.resize(before + take);
        if (sock::Recv(descriptor, buffer, static_cast<int>(take), 0, -1) != static_cast<int>(take))
            return Header::Failed;
        if (end != std::string::npos)
            return Header::Complete;
    }
}

void P2PCEHTTPSConnection::handleConnectResponse(bool& ok, sock::IntervalTime timeout)
{
    if (!ok)
        return;
    switch (readHeader(timeout)) {
    case Header::Pending:
        return;
    case Header::Failed:
        P2P_ERROR("FAILED TO PARSE CONNECT RESPONSE");
        ok = false;
        return;
    case Header::Complete:
        break;
    }
    if (!granted(m_reply)) {
        P2P_ERROR("FAILED TO PARSE CONNECT RESPONSE");
        ok = false;
        return;
    }
    m_state = m_asynchronous ? AsyncConnected : SyncConnected;
}

void P2PCEHTTPSConnection::advanceHandshake(int kind, bool& ok)
{
    const P2PCEHTTPSState state = httpsState();
    if (state == Connecting && kind == PGE_Connected)
        sendConnect(ok);
    else if (state == RequestSent && kind == PGE_Readable)
        handleConnectResponse(ok, 0);
}
