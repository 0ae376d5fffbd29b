#include "prlsdk/p2p/P2PCELocalUdpChannel.h"

#include <new>

#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCEConfig.h"

namespace sock = orvnet::socket;

#define CHANNEL_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define CHANNEL_STATUS(...) orvlog_status(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define CHANNEL_ERROR(...) orvlog_error(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

P2PCELocalUdpChannel::P2PCELocalUdpChannel(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local,
                                           int channelId, IP2PCEChannelCBBase* listener, P2PCENetManager* manager)
    : P2PCEChannelBase(channel, local, channelId, listener, manager),
      m_recvMemory(P2PCEMemoryContainer::zeroed(s_receiveSize + 1)),
      m_recvBuffer(static_cast<char*>(m_recvMemory.get()))
{
    bool ok = true;
    initialize(Udp, true, ok);
    if (!ok)
        CHANNEL_ERROR("%s", "Failed to initialize P2PCESocketImp_NSPR");
}

P2PCELocalUdpChannel::~P2PCELocalUdpChannel()
{
    m_netManager->stopTimer(this);
    if (m_netManager->onPollThread())
        m_netManager->forget(this);
    else if (m_netManager->stopProcessing(this))
        m_netManager->waitUntilDropped(this);
}

void P2PCELocalUdpChannel::adjustBuffers()
{
    bool ok = true;
    unsigned size = recvBufferSize(ok);
    CHANNEL_DEBUG("getsockopt current status=%d, recv-size=%d", ok, size);
    setRecvBufferSize(m_channel.socketInfo.recvBufferSize, ok);
    size = recvBufferSize(ok);
    CHANNEL_DEBUG("getsockopt new status=%d, recv-size=%d", ok, size);
    size = sendBufferSize(ok);
    CHANNEL_DEBUG("getsockopt current status=%d, send-size=%d", ok, size);
    setSendBufferSize(m_channel.socketInfo.sendBufferSize, ok);
    size = sendBufferSize(ok);
    CHANNEL_DEBUG("getsockopt new status=%d, send-size=%d", ok, size);
}

void P2PCELocalUdpChannel::detectConnectionInfo()
{
    if (!m_listener)
        return;
    if (!bindSocket("Success")) {
        CHANNEL_DEBUG("%s", "Failed!!!");
        m_listener->onInfoDetected(m_channelId, &m_localConnInfo, false);
        return;
    }
    m_netManager->startProcessing(this);
    m_listener->onInfoDetected(m_channelId, &m_localConnInfo, true);
}

bool P2PCELocalUdpChannel::bindSocket(const char* successLine)
{
    for (int attempt = 1; attempt <= s_bindAttempts; ++attempt) {
        bool ok = true;
        if (attempt < s_bindAttempts) {
            bind(m_localConnInfo.host, m_localConnInfo.port, ok);
            // A candidate never advertises port 0: the system's choice is read back.
            if (ok && m_localConnInfo.port == 0)
                getLocalInfo(m_localConnInfo.host, m_localConnInfo.port);
        } else {
            CHANNEL_STATUS("%s", "Binding to default port");
            bind(m_localConnInfo.host, 0, ok);
            if (ok)
                getLocalInfo(m_localConnInfo.host, m_localConnInfo.port);
        }
        if (ok) {
            CHANNEL_DEBUG("%s", successLine);
            adjustBuffers();
            setLocalTID();
            return true;
        }
        // The next port of the shared counter with the same parity (RTP even, RTCP odd).
        const unsigned parity = m_localConnInfo.port & 1u;
        auto config = P2PCEConfig::instance();
        std::uint16_t port = config->getCurrentPort();
        while ((port & 1u) != parity)
            port = config->getCurrentPort();
        m_localConnInfo.port = port;
    }
    return false;
}

void P2PCELocalUdpChannel::connect(P2PCEConnectInfoList* remotes, bool useIce, P2PCEIceVersion_ version,
                                   unsigned timeLimit)
{
    orvcl::sys::scoped_guard guard(lock());
    resetRetryCount(timeLimit);
    m_bUseIce = useIce;
    m_iceVersion = version;
    takeRemoteList(remotes);
    if (useIce) {
        CHANNEL_DEBUG("%s", "Starting IceDetection");
        startIceDetection();
        return;
    }
    connectDirectly(m_remoteConnList);
}

void P2PCELocalUdpChannel::connectDirectly(const P2PCEConnectInfoList& remotes)
{
    const P2PCEConnectInfo_* chosen = nullptr;
    for (const auto& remote : remotes) {
        CHANNEL_DEBUG("RemoteConn: ChannelType=%d, RemoteHost=%s, RemotePort=%d", remote.channelType,
                      remote.host.c_str(), remote.port);
        if (remote.channelType == PCT_localUdp || remote.channelType == PCT_Stun) {
            CHANNEL_DEBUG("%s", "LocalTCP or STUN");
            chosen = &remote;
            break;
        }
    }
    for (const auto& remote : remotes) {
        if (chosen)
            break;
        if (remote.channelType == PCT_RelayTcp) {
            CHANNEL_DEBUG("%s", "RelayTcp");
            chosen = &remote;
        }
    }
    if (!chosen) {
        if (m_listener)
            m_listener->onConnected(m_channelId, false);
        return;
    }
    sock::NetAddr address;
    createNetAddr(chosen->host, chosen->port, address);
    bool ok = true;
    P2PCESocketImp_NSPR::connect(address, false, ok, sock::INTERVAL_NO_TIMEOUT);
    if (!ok) {
        if (m_listener)
            m_listener->onConnected(m_channelId, false);
        return;
    }
    // The receive path takes the chosen remote's datagrams.
    m_remoteAddrList.assign(1, address);
    chooseRemote(chosen->host, chosen->port);
}

void P2PCELocalUdpChannel::close()
{
    CHANNEL_DEBUG("%s", "");
    P2PCEChannelBase::close();
}

int P2PCELocalUdpChannel::sendData(const char* bytes, int length)
{
    sock::NetAddr remote;
    if (!remoteAddress(remote))
        return -1;
    return writeTo(bytes, length, remote);
}

void P2PCELocalUdpChannel::processEvent(void* context, int kind)
{
    if (kind != PGE_Readable) {
        P2PCEChannelBase::processEvent(context, kind);
        return;
    }
    orvcl::sys::scoped_guard guard(lock());
    sock::NetAddr from;
    const int count = readFrom(m_recvBuffer, s_receiveSize + 1, from);
    if (count <= 0) {
        if (!wouldBlock())
            CHANNEL_ERROR("*********ERROR*********nBytes=%d err=%d", count, static_cast<int>(sock::GetError()));
        return;
    }
    if (count > s_receiveSize) {
        CHANNEL_ERROR("datagram longer than %d bytes dropped", s_receiveSize);
        return;
    }
    int remaining = 0;
    if (iceDetectionInProgress() && processMessage(m_recvBuffer, count, from, this, remaining))
        return;
    if (checkRemoteAddress(from)) {
        if (m_listener)
            m_listener->onDataRcvd(m_channelId, m_recvBuffer, count);
        return;
    }
    P2PString host;
    std::uint16_t port = 0;
    extractInfoFromNetAddr(from, host, port);
    CHANNEL_DEBUG("*********ERROR*********recd packet from unknown destination %s:%d", host.c_str(), port);
}
