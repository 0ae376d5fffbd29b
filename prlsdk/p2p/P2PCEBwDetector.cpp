#include "prlsdk/p2p/P2PCEBwDetector.h"

#include <algorithm>
#include <cstring>

#include "orvcl/sys/clock.h"
#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"

namespace sock = orvnet::socket;

namespace {

std::uint32_t read32(const unsigned char* at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

char* put16(char* at, std::uint16_t value)
{
    at[0] = static_cast<char>(value >> 8);
    at[1] = static_cast<char>(value & 255);
    return at + 2;
}

} // namespace

P2PCEBwDetector::P2PCEBwDetector()
{
    int size = s_defaultPacketSize;
    orvcl::sys::settings("CallService").GetIntValue("BwTestPacketSize", size, s_defaultPacketSize);
    m_packetSize = static_cast<std::uint16_t>(std::clamp(size, 1, int(s_maxPacketSize)));
}

P2PCEBwDetector::~P2PCEBwDetector()
{
    P2P_DEBUG("%s", "");
    close();
    m_callback = nullptr;
}

bool P2PCEBwDetector::detect(IP2PCEBwDetectorCB* callback, const std::string& server, const unsigned short& port)
{
    P2P_DEBUG("server address=%s port=%d", server.c_str(), port);
    m_netManager = std::make_unique<P2PCENetManager>(1);
    m_socket = std::make_unique<P2PCESocketImp_NSPR>();
    bool ok = true;
    m_socket->initialize(P2PCESocketImp_NSPR::Tcp, false, ok);
    if (!ok) {
        P2P_ERROR("%s", "Failed to initialize socket");
        return false;
    }
    P2P_DEBUG("%s", "created socket");
    m_socket->bind("ADDR_ANY", 0, ok);
    if (!ok)
        P2P_ERROR("%s", "Failed to bind socket");
    m_callback = callback;
    m_server = server;
    m_port = port;
    P2P_DEBUG("%s", "starting timer");
    m_startPending = true;
    m_netManager->startTimer(10, this);
    return true;
}

void P2PCEBwDetector::on_timer_event()
{
    P2P_DEBUG("%s", "timer callback recd.");
    if (!m_callback) {
        P2P_DEBUG("%s", "returning; callback=null");
        return;
    }
    if (!m_startPending)
        return;
    P2P_DEBUG("%s", "calling detect");
    m_startPending = false;
    detect();
}

void P2PCEBwDetector::close()
{
    if (!m_netManager)
        return;
    if (m_socket)
        m_socket->shutdown();
    m_netManager->shutdown();
    m_socket.reset();
    m_netManager.reset();
}

void P2PCEBwDetector::fail()
{
    if (m_callback)
        m_callback->onBWDetected(0, 0, false);
}

void P2PCEBwDetector::detect()
{
    sock::NetAddr address;
    P2PCESocketImp_NSPR::createNetAddr(m_server, m_port, address);
    bool ok = true;
    m_socket->connect(address, false, ok, s_timeout);
    if (!ok) {
        P2P_ERROR("*** ERROR ***connect failed to %s:%d", m_server.c_str(), m_port);
        return fail();
    }
    m_socket->setNoDelay(true, ok);
    unsigned size = m_socket->recvBufferSize(ok);
    P2P_DEBUG("getsockopt current status=%d, recv-size=%d", ok, size);
    m_socket->setRecvBufferSize(65536, ok);
    size = m_socket->recvBufferSize(ok);
    P2P_DEBUG("getsockopt new status=%d, recv-size=%d", ok, size);
    size = m_socket->sendBufferSize(ok);
    P2P_DEBUG("getsockopt current status=%d, send-size=%d", ok, size);
    m_socket->setSendBufferSize(65536, ok);
    size = m_socket->sendBufferSize(ok);
    P2P_DEBUG("getsockopt new status=%d, send-size=%d", ok, size);
    if (prepareAndSendPackets())
        processResponses();
}

bool P2PCEBwDetector::prepareAndSendPackets()
{
    char header[20] = {};
    put16(put16(header, 0x900C), m_packetSize);
    char attribute[4] = {};
    put16(put16(attribute, 0x0013), static_cast<std::uint16_t>(m_packetSize - 1));
    static const char zeros[s_block] = {};
    auto sent = [&](const char* bytes, unsigned length) {
        if (m_socket->writeFully(bytes, static_cast<int>(length), s_timeout))
            return true;
        P2P_ERROR("%s", "*** ERROR ***connection closed/timeout");
        fail();
        return false;
    };
    if (!sent(header, sizeof header))
        return false;
    P2P_DEBUG("%s", "Sent header successfully");
    if (!sent(attribute, sizeof attribute))
        return false;
    P2P_DEBUG("%s", "Sent attribute header successfully");
    for (unsigned block = 1; block < m_packetSize; ++block)
        if (!sent(zeros, s_block))
            return false;
    return sent(zeros, s_block - 4);
}

void P2PCEBwDetector::processResponses()
{
    auto readFully = [&](unsigned char* into, unsigned length) {
        for (unsigned got = 0; got < length;) {
            const int n = m_socket->read(reinterpret_cast<char*>(into) + got, static_cast<int>(length - got), s_timeout, 0);
            if (n <= 0) {
                P2P_ERROR("%s", "*** ERROR ***connection closed/timeout");
                return false;
            }
            got += static_cast<unsigned>(n);
        }
        return true;
    };
    unsigned char head[s_replyHead];
    if (!readFully(head, sizeof head))
        return fail();
    const std::uint32_t t1 = orvcl::sys::interval_now();
    const unsigned replyBlocks = unsigned(head[2]) << 8 | head[3];
    if (replyBlocks < 1) {
        P2P_ERROR("%s", "reply length below one block");
        return fail();
    }
    const std::int64_t first = std::int64_t(read32(head + 24)) * 1000000 + read32(head + 28);
    const std::int64_t second = std::int64_t(read32(head + 36)) * 1000000 + read32(head + 40);
    unsigned char discard[s_block];
    for (std::uint64_t left = std::uint64_t(replyBlocks) * s_block - 24; left > 0;) {
        const auto chunk = static_cast<unsigned>(std::min<std::uint64_t>(left, s_block));
        if (!readFully(discard, chunk))
            return fail();
        left -= chunk;
    }
    const std::uint32_t t2 = orvcl::sys::interval_now();
    unsigned download = 0, upload = 0;
    if (!rates(m_packetSize, second - first, static_cast<std::int32_t>(t2 - t1), download, upload)) {
        P2P_ERROR("%s", "measured interval not positive");
        return fail();
    }
    P2P_DEBUG("reporting bandwidth up=%u down=%u", upload, download);
    if (m_callback)
        m_callback->onBWDetected(download, upload, true);
}

bool P2PCEBwDetector::rates(std::uint16_t packetSize, std::int64_t uploadMicroseconds,
                            std::int64_t downloadMilliseconds, unsigned& download, unsigned& upload)
{
    download = upload = 0;
    if (uploadMicroseconds <= 0 || downloadMilliseconds <= 0)
        return false;
    upload = static_cast<unsigned>(std::int64_t(packetSize) * 8192000 / uploadMicroseconds);
    download = static_cast<unsigned>(std::int64_t(packetSize) * 8192 / downloadMilliseconds);
    return true;
}
