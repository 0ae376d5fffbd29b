#include "prlsdk/p2p/P2PCERtspMedia.h"

#include <algorithm>
#include <cstring>

#include "orvcl/sys/mutex.h"
#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCEHTTPSConnection.h"
#include "prlsdk/p2p/P2PCESOCKSConnection.h"

#define MEDIA_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define MEDIA_ERROR(...) orvlog_error(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace sock = orvnet::socket;

namespace {

// Longest answer collected before the session is set up: a header and the largest request body.
constexpr std::size_t s_answerLimit = OrvTurn::s_headerSize + P2PCERelayMedia::s_requestSize;

void put32(char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (24 - 8 * i));
}

std::uint32_t get32(const char* at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(at[i]);
    return value;
}

} // namespace

P2PCERtspMedia::P2PCERtspMedia(IP2PCEGenericCB* owner, IP2PCEChannelCBBase* channelCB, const P2PCEConnectInfo_& local,
                               const P2PString& relayToken, const unsigned short& relayPort,
                               const unsigned& contentType, P2PCENetManager* netManager, const P2PCEChannel_& channel)
    : P2PCERelayMedia(owner, local, relayToken, channelCB, contentType, netManager, channel), m_relayPort(relayPort)
{
    logName(type());
    m_socket = relayConnection(m_channel.proxyInfo, this, m_netManager);
}

std::shared_ptr<P2PCESocketImp_NSPR> P2PCERtspMedia::relayConnection(const P2PCEProxyInfo_& proxy,
                                                                     IP2PCEGenericCB* callback,
                                                                     P2PCENetManager* manager)
{
    std::shared_ptr<P2PCESocketImp_NSPR> connection;
    if (proxy.proxyType == PPT_Socks4 || proxy.proxyType == PPT_Socks5) {
        auto socks = std::make_shared<P2PCESOCKSConnection>(proxy.host, proxy.port, callback, manager);
        socks->setSOCKSVersion(proxy.proxyType == PPT_Socks4 ? P2PCESOCKSConnection::SOCKS4
                                                             : P2PCESOCKSConnection::SOCKS5);
        bool ok = true;
        socks->setUsername(proxy.user, ok);
        socks->setPassword(proxy.password, ok);
        connection = socks;
    } else if (proxy.proxyType == PPT_Http) {
        auto http = std::make_shared<P2PCEHTTPSConnection>(proxy.host, proxy.port, callback, manager);
        http->setUsername(proxy.user);
        http->setPassword(proxy.password);
        connection = http;
    } else {
        // A proxy kind without a connection of its own connects directly.
        connection = std::make_shared<P2PCESocketImp_NSPR>();
        bool ok = true;
        connection->initialize(P2PCESocketImp_NSPR::Tcp, true, ok);
        if (!ok)
            P2P_ERROR("%s", "Failed to initialize P2PCESocketImp_NSPR");
    }
    connection->registerCallback(callback);
    return connection;
}

P2PCERtspMedia::~P2PCERtspMedia()
{
    detach();
}

void P2PCERtspMedia::connectToRelay()
{
    P2PCESocketImp_NSPR::createNetAddr(m_localInfo.host, m_relayPort, m_relayAddr);
    MEDIA_DEBUG("connecting to %s:%u", m_localInfo.host.c_str(), m_relayPort);
    bool ok = true;
    m_socket->connect(m_relayAddr, true, ok, sock::INTERVAL_NO_TIMEOUT);
    if (ok)
        return m_netManager->startProcessing(m_socket.get());
    MEDIA_ERROR(" failed to %s:%u", m_localInfo.host.c_str(), m_relayPort);
    processEvent(m_socket.get(), PGE_Reset);
}

void P2PCERtspMedia::remoteAssocSession()
{
    MEDIA_DEBUG("%s", "");
    char request[s_requestSize] = {};
    unsigned length = sizeof request;
    if (!buildRemoteAssociate(request, length, m_connected))
        return;
    m_state = PRMS_RemoteAssocSent;
    if (!m_connected)
        return sendRequest(request, length);
    // A re-connect travels as a frame on the media stream and is not answered.
    MEDIA_DEBUG("%s", "re-connect sendrequest");
    writeFrame(request, static_cast<int>(length));
    m_state = PRMS_RemoteAssociated;
    MEDIA_DEBUG("%s", "re-connect success");
    report(PRME_ConnectSuccess);
}

void P2PCERtspMedia::processEvent(void* /*context*/, int kind)
{
    switch (kind) {
    case PGE_Readable: {
        const int count = m_socket->read(m_recvBuffer, static_cast<int>(s_recvSize));
        if (count > 0)
            return processData(m_recvBuffer, static_cast<unsigned>(count));
        if (count < 0 && P2PCESocketImp_NSPR::wouldBlock())
            return;
        MEDIA_ERROR("Error reading from connection nBytes=%d", count);
        return processConnectFailure();
    }
    case PGE_Reset:
        takeQueuedBytes();
        return processConnectFailure();
    case PGE_Failed:
        return processConnectFailure();
    case PGE_Connected: {
        bool ok = true;
        m_socket->setNoDelay(true, ok);
        MEDIA_DEBUG("%s", " connected to relay");
        return m_allocateMode ? openSession() : assocSession();
    }
    case PGE_Closed:
        // A proxy that refused the tunnel closes before the session is up.
        if (!m_detached && !m_connected && m_state != PRMS_SessionOpen) {
            MEDIA_ERROR("%s", "proxy handshake failed");
            processConnectFailure();
        }
        return;
    default:
        return;
    }
}

void P2PCERtspMedia::takeQueuedBytes()
{
    // The reset is seen before the bytes that came ahead of it are read; they are still queued.
    // A bounded number of reads, so that a peer that goes on sending cannot hold the poll thread.
    for (int read = 0; read < s_queuedReads && !m_failed; ++read) {
        const int count = m_socket->read(m_recvBuffer, static_cast<int>(s_recvSize));
        if (count <= 0)
            return;
        processData(m_recvBuffer, static_cast<unsigned>(count));
    }
}

void P2PCERtspMedia::processData(char* bytes, unsigned length)
{
    const bool awaitingAnswer =
        !m_connected && (m_state == PRMS_AssocSent || m_state == PRMS_RemoteAssocSent || m_state == PRMS_OpenSessionSent);
    if (!awaitingAnswer)
        return P2PCERelayMedia::processData(bytes, length);
    m_answer.append(bytes, length);
    const int whole = OrvTurn::Instance().GetMessageLength(m_answer.data(), static_cast<unsigned>(m_answer.size()));
    if (whole < 0) {
        if (m_answer.size() <= s_answerLimit)
            return; // the rest of the answer is still on its way
        MEDIA_ERROR("answer above %u bytes", static_cast<unsigned>(s_answerLimit));
        return processConnectFailure();
    }
    std::string answer;
    answer.swap(m_answer);
    P2PCERelayMedia::processData(answer.data(), static_cast<unsigned>(answer.size()));
}

void P2PCERtspMedia::processPiggybackedData(char* bytes, unsigned length)
{
    processMediaData(bytes, length);
}

void P2PCERtspMedia::processMediaData(char* bytes, unsigned length)
{
    // Whole frames go to the owner straight from the bytes read. The ring takes the beginning of
    // a frame that is not whole (or not valid), then no more than that frame lacks: it finishes a
    // frame split across reads and never holds more than one frame, so it cannot overflow.
    while (length > 0 && !m_failed) {
        if (m_recvRing.isEmpty()) {
            const std::uint32_t frame = length >= 4 ? get32(bytes) : 0;
            if (frame != 0 && frame <= s_frameLimit && frame <= length - 4) {
                m_owner->processData(bytes + 4, frame);
                bytes += 4 + frame;
                length -= 4 + frame;
                continue;
            }
        }
        const auto taken = static_cast<unsigned>(
            m_recvRing.isEmpty() ? length : std::min<std::uint64_t>(length, m_recvRing.bytesMissing()));
        if (m_recvRing.put(bytes, static_cast<std::int32_t>(taken)) != 0) {
            MEDIA_ERROR("%s", "Error in wrting to circular buffer");
            return;
        }
        bytes += taken;
        length -= taken;
        processPackets();
    }
}

void P2PCERtspMedia::processPackets()
{
    char* payload = static_cast<char*>(m_frame.get());
    for (;;) {
        std::uint64_t length = 0;
        const int result = m_recvRing.get(payload, s_frameLimit, length);
        if (result == 1)
            return;
        if (result < 0) {
            MEDIA_ERROR("%s", "invalid frame length on the stream");
            return processConnectFailure();
        }
        m_owner->processData(payload, static_cast<unsigned>(length));
    }
}

int P2PCERtspMedia::flushPending()
{
    MEDIA_DEBUG("partial data from previous call len=%d", m_pendingLength);
    const int sent = m_socket->write(m_pendingBytes, m_pendingLength);
    if (sent <= 0)
        return sent;
    std::memmove(m_pendingBytes, m_pendingBytes + sent, static_cast<std::size_t>(m_pendingLength - sent));
    m_pendingLength -= sent;
    return m_pendingLength == 0 ? 1 : 0;
}

int P2PCERtspMedia::writeFrame(const char* payload, int length)
{
    std::lock_guard guard(m_writeLock);
    if (m_pendingLength != 0) {
        const int flushed = flushPending();
        if (flushed <= 0)
            return flushed;
    }
    if (length < 0 || static_cast<unsigned>(length) + 4 > s_frameLimit) {
        MEDIA_ERROR("invalid data length=%d", length);
        return -1;
    }
    char frame[s_frameLimit];
    put32(frame, static_cast<std::uint32_t>(length));
    std::memcpy(frame + 4, payload, static_cast<std::size_t>(length));
    const int total = length + 4;
    const int sent = m_socket->write(frame, total);
    if (sent <= 0) {
        MEDIA_ERROR("***** ERROR *****tcp connection write returned %d", sent);
        return sent;
    }
    if (sent < total) {
        m_pendingLength = total - sent;
        std::memcpy(m_pendingBytes, frame + sent, static_cast<std::size_t>(m_pendingLength));
    }
    return sent - 4;
}

int P2PCERtspMedia::write(const char* bytes, int length)
{
    return writeFrame(bytes, length);
}

void P2PCERtspMedia::processConnectFailure()
{
    if (m_failed)
        return;
    m_failed = true;
    MEDIA_ERROR("*** connection to relay failed, err=%d", sock::GetError());
    m_netManager->stopProcessing(m_socket.get());
    report(m_connectRequested ? PRME_AddressFailure : PRME_AllocateFailure);
}
