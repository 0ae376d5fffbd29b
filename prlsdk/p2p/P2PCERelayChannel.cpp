#include "prlsdk/p2p/P2PCERelayChannel.h"

#include <cstring>

#include "orvcl/sys/mutex.h"
#include "orvlog/orvlog.h"
#include "prlsdk/p2p/OrvTurnRelyClt.h"
#include "prlsdk/p2p/P2PCERelayUdpMedia.h"
#include "prlsdk/p2p/P2PCERtspMedia.h"

#define CHANNEL_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define CHANNEL_ERROR(...) orvlog_error(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace sock = orvnet::socket;

namespace {

// Longest Allocate answer collected: a header and the largest body a read can bring.
constexpr std::size_t s_answerLimit = OrvTurn::s_headerSize + P2PCERelayChannel::s_readSize;

bool ownsAllocation(RelayRequestType type)
{
    return type == RRT_Allocate || type == RRT_AllocateAndOpen || type == RRT_Open;
}

} // namespace

std::string P2PBinaryToHex(const char* bytes, int length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) {
        const auto value = static_cast<unsigned char>(bytes[i]);
        if (value >= 16)
            text += digits[value >> 4];
        text += digits[value & 15];
        text += ' ';
    }
    return text;
}

P2PCERelayChannel::P2PCERelayChannel(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                                     IP2PCEChannelCBBase* listener, P2PCENetManager* manager, TransportType transport)
    : P2PCEChannelBase(channel, local, channelId, listener, manager), m_transport(transport)
{
    m_relayConn = P2PCERtspMedia::relayConnection(m_channel.proxyInfo, this, m_netManager);
    m_bUseIce = false;
    m_relayAddrText = m_channel.host + ":" + std::to_string(m_channel.port);
}

P2PCERelayChannel::~P2PCERelayChannel()
{
    // Destroyed outside the lock: a media's destruction waits for the poll thread, which may be
    // looking the media up.
    std::shared_ptr<P2PCERelayMedia> current;
    std::vector<std::shared_ptr<P2PCERelayMedia>> retired;
    {
        std::lock_guard guard(m_mediaLock);
        current = std::move(m_media);
        retired.swap(m_retired);
    }
    current.reset();
    retired.clear();
    detachRelayConnection();
}

void P2PCERelayChannel::detachRelayConnection()
{
    P2PCESocketImp_NSPR* connection = m_relayConn.get();
    if (m_netManager->onPollThread())
        m_netManager->forget(connection);
    else if (m_netManager->stopProcessing(connection))
        m_netManager->waitUntilDropped(connection);
}

std::shared_ptr<P2PCERelayMedia> P2PCERelayChannel::media() const
{
    std::lock_guard guard(m_mediaLock);
    return m_media;
}

std::shared_ptr<P2PCERelayMedia> P2PCERelayChannel::makeMedia()
{
    const unsigned contentType = static_cast<unsigned>(getContentType());
    const unsigned short relayPort = m_channel.port;
    std::shared_ptr<P2PCERelayMedia> made;
    if (m_transport == PRT_Rtsp)
        made = std::make_shared<P2PCERtspMedia>(this, m_listener, m_relayInfo, m_channel.authInfo.relayToken, relayPort,
                                                contentType, m_netManager, m_channel);
    else
        made = std::make_shared<P2PCERelayUdpMedia>(this, m_listener, m_relayInfo, m_channel.authInfo.relayToken,
                                                    relayPort, contentType, m_netManager, m_channel);
    std::lock_guard guard(m_mediaLock);
    // A replaced media is kept until the channel goes: releasing it here could wait for the poll
    // thread while this thread holds the manager's lock. Its late reports are ignored.
    if (m_media)
        m_retired.push_back(std::move(m_media));
    m_media = made;
    return made;
}

void P2PCERelayChannel::setConnected(bool connected)
{
    m_bConnected = connected;
    m_sendReady = connected;
}

void P2PCERelayChannel::detectConnectionInfo()
{
    orvcl::sys::scoped_guard guard(lock());
    m_skipTurnAllocate = false;
    switch (m_localConnInfo.relayInfo) {
    case RRT_Allocate:
    case RRT_AllocateAndOpen: {
        CHANNEL_DEBUG("connecting to %s", m_relayAddrText.c_str());
        sock::NetAddr address;
        createNetAddr(m_channel.host, m_channel.port, address);
        m_allocateAnswer.clear();
        m_awaitingAllocate = true;
        bool ok = true;
        m_relayConn->connect(address, true, ok, sock::INTERVAL_NO_TIMEOUT);
        if (ok) {
            m_netManager->startProcessing(m_relayConn.get());
            return;
        }
        CHANNEL_DEBUG("connect failed to %s", m_relayAddrText.c_str());
        m_awaitingAllocate = false;
        m_localConnInfo.state = static_cast<P2PCEConnectionState>(4);
        m_listener->onInfoDetected(m_channelId, &m_localConnInfo, false);
        return;
    }
    case RRT_Open:
        m_skipTurnAllocate = true;
        m_relayInfo = m_localConnInfo;
        m_relayInfo.host = m_channel.host;
        makeMedia()->allocate();
        return;
    default:
        m_listener->onInfoDetected(m_channelId, &m_localConnInfo, true);
    }
}

void P2PCERelayChannel::processEvent(void* context, int kind)
{
    orvcl::sys::scoped_guard guard(lock());
    if (kind >= P2PCERelayMedia::PRME_AllocateSuccess) {
        // A media that was replaced meanwhile has nothing more to say.
        if (context != media().get())
            return;
        switch (kind) {
        case P2PCERelayMedia::PRME_AllocateSuccess:
            return handleAllocateSuccess(context);
        case P2PCERelayMedia::PRME_AllocateFailure:
            return handleAllocateFailure(context);
        case P2PCERelayMedia::PRME_ConnectSuccess:
            return handleConnectSuccess(context);
        case P2PCERelayMedia::PRME_ConnectFailure:
        case P2PCERelayMedia::PRME_AddressFailure:
            return handleConnectFailure(context);
        default:
            return;
        }
    }
    switch (kind) {
    case PGE_Readable: {
        char buffer[s_readSize] = {};
        const int count = m_relayConn->read(buffer, s_readSize);
        if (count > 0)
            return processTurnAllocateResponse(buffer, static_cast<unsigned>(count));
        if (count < 0 && wouldBlock())
            return;
        return processConnectFailure();
    }
    case PGE_Connected:
        CHANNEL_DEBUG("%s", "connected to relay");
        if (!m_skipTurnAllocate) {
            bool ok = true;
            m_relayConn->setNoDelay(true, ok);
            m_relayConn->setSendBufferSize(4096, ok);
            allocateTurn();
        }
        return;
    case PGE_Failed:
    case PGE_Reset:
        return processConnectFailure();
    case PGE_Closed:
        // A proxy that refuses the tunnel closes the connection before the answer came.
        if (m_awaitingAllocate)
            processConnectFailure();
        return;
    default:
        return;
    }
}

void P2PCERelayChannel::allocateTurn()
{
    CHANNEL_DEBUG("sending turn message to %s", m_relayAddrText.c_str());
    char request[s_readSize] = {};
    unsigned length = sizeof request;
    unsigned parity = 1, count = 0, protocol = 1;
    if (OrvTurnRelyClt::Instance().Allocate(request, length, m_channel.authInfo.relayToken.c_str(), parity, count,
                                            protocol, 0) != 0) {
        CHANNEL_ERROR("%s", "allocate request not built");
        return;
    }
    m_pendingAllocate = OrvTurnRelyClt::Header(request);
    const int sent = m_relayConn->write(request, static_cast<int>(length));
    if (sent == static_cast<int>(length))
        CHANNEL_DEBUG("sent %d of %d bytes to %s: %s", sent, length, m_relayAddrText.c_str(),
                      OrvTurnRelyClt::Describe(m_pendingAllocate).c_str());
    else
        CHANNEL_DEBUG("**** failed to send message actual-len=%d sent-len=%d to %s", length, sent,
                      m_relayAddrText.c_str());
}

void P2PCERelayChannel::processTurnAllocateResponse(char* bytes, unsigned length)
{
    CHANNEL_DEBUG("recd %u bytes from %s", length, m_relayAddrText.c_str());
    m_allocateAnswer.append(bytes, length);
    while (takeAllocateAnswer()) {
    }
}

bool P2PCERelayChannel::takeAllocateAnswer()
{
    const int whole =
        OrvTurn::Instance().GetMessageLength(m_allocateAnswer.data(), static_cast<unsigned>(m_allocateAnswer.size()));
    if (whole < 0) {
        if (m_allocateAnswer.size() > s_answerLimit) {
            CHANNEL_ERROR("answer above %u bytes", static_cast<unsigned>(s_answerLimit));
            m_allocateAnswer.clear();
            allocateRejected();
        }
        return false;
    }
    std::string wire = m_allocateAnswer.substr(0, static_cast<std::size_t>(whole));
    m_allocateAnswer.erase(0, static_cast<std::size_t>(whole));
    char* cursor = wire.data();
    unsigned remaining = static_cast<unsigned>(wire.size());
    OrvTurnMessage answer;
    if (OrvTurnRelyClt::Instance().HandleResponseMsg(cursor, remaining, answer) != 0) {
        allocateRejected();
        return true;
    }
    CHANNEL_DEBUG("recd msg %s", OrvTurnRelyClt::Describe(answer).c_str());
    if (!m_awaitingAllocate || !OrvTurnRelyClt::IsAnswerTo(m_pendingAllocate, answer)) {
        CHANNEL_DEBUG("%s", "ignoring a message that answers no pending request");
        return true;
    }
    if (answer.type == AllocateErrorResponseMsg) {
        CHANNEL_ERROR("allocate refused, error=%u",
                      answer.hasError ? answer.error.errorClass * 100u + answer.error.number : 0u);
        allocateRejected();
        return true;
    }
    if (!answer.hasRelayAddress) {
        CHANNEL_DEBUG("%s", "answer without relay address");
        return true;
    }
    m_awaitingAllocate = false;
    sock::NetAddr relay{};
    relay.ip = answer.relayAddress.address;
    char text[128] = {};
    sock::NetAddrToString(relay, text, sizeof text);
    m_relayInfo = m_localConnInfo;
    m_relayInfo.host = text;
    m_relayInfo.port = answer.relayAddress.port;
    if (m_localConnInfo.relayInfo == RRT_AllocateAndOpen)
        makeMedia()->allocate();
    else
        m_listener->onInfoDetected(m_channelId, &m_relayInfo, true);
    return true;
}

void P2PCERelayChannel::allocateRejected()
{
    m_awaitingAllocate = false;
    CHANNEL_DEBUG("server %s rejected allocate", m_relayAddrText.c_str());
    m_listener->onInfoDetected(m_channelId, nullptr, false);
}

void P2PCERelayChannel::processConnectFailure()
{
    CHANNEL_DEBUG("%s", "connection failed");
    m_awaitingAllocate = false;
    m_netManager->stopProcessing(m_relayConn.get());
    m_localConnInfo.state = static_cast<P2PCEConnectionState>(4);
    m_listener->onInfoDetected(m_channelId, &m_localConnInfo, false);
}

void P2PCERelayChannel::handleAllocateSuccess(void* /*media*/)
{
    const auto current = media();
    if (m_relayState == PRCS_ConnectPending) {
        if (m_remoteRelayInfo.relayInfo != RRT_None) {
            CHANNEL_DEBUG("%s calling connect remoteassoc %s", transportName(), m_relayAddrText.c_str());
            current->connect(&m_remoteRelayInfo);
        } else {
            CHANNEL_DEBUG("%s calling connect %s", transportName(), m_relayAddrText.c_str());
            current->connect();
            m_relayState = PRCS_Connected;
        }
        return;
    }
    m_relayState = PRCS_Allocated;
    CHANNEL_DEBUG("%s %s", transportName(), m_relayAddrText.c_str());
    if (m_infoReported)
        return;
    CHANNEL_DEBUG("%s", "calling onInfoDetected success");
    m_infoReported = true;
    m_listener->onInfoDetected(m_channelId, current->getPortInfo(), true);
}

void P2PCERelayChannel::handleAllocateFailure(void* /*media*/)
{
    m_relayState = PRCS_AllocateFailed;
    CHANNEL_DEBUG("%s", transportName());
    CHANNEL_DEBUG("%s", "calling onInfoDetected failure");
    m_skipTurnAllocate = true;
    m_infoReported = true;
    m_listener->onInfoDetected(m_channelId, nullptr, false);
}

void P2PCERelayChannel::handleConnectSuccess(void* /*media*/)
{
    m_relayState = PRCS_Connected;
    CHANNEL_DEBUG("%s %s", transportName(), m_relayAddrText.c_str());
    if (m_connectReported)
        return;
    CHANNEL_DEBUG("%s", "reporting success");
    setConnected(true);
    m_connectReported = true;
    m_listener->onConnected(m_channelId, true);
}

void P2PCERelayChannel::handleConnectFailure(void* /*media*/)
{
    m_relayState = PRCS_ConnectFailed;
    setConnected(false);
    m_listener->onConnected(m_channelId, false);
}

void P2PCERelayChannel::connect(P2PCEConnectInfoList* remotes, bool useIce, P2PCEIceVersion_ version,
                                unsigned /*timeLimit*/)
{
    orvcl::sys::scoped_guard guard(lock());
    m_bUseIce = useIce;
    m_iceVersion = version;
    m_remoteConnList = remotes ? *remotes : P2PCEConnectInfoList{};
    CHANNEL_DEBUG("server=%s", m_relayAddrText.c_str());
    for (const auto& remote : m_remoteConnList) {
        if (remote.channelType == PCT_RelayTcp && remote.relayInfo == RRT_Associate) {
            CHANNEL_DEBUG("%s", "relay type is associate");
            m_relayInfo = m_localConnInfo;
            m_relayInfo.host = remote.host;
            m_relayInfo.port = remote.port;
            m_relayInfo.tid = remote.tid;
            m_relayInfo.sessionID = remote.sessionID;
            makeMedia()->connect();
            return;
        }
        if (remote.channelType == PCT_localUdp && remote.relayInfo == RRT_RemoteAssociate) {
            CHANNEL_DEBUG("%s", "relay type is remote associate");
            m_remoteRelayInfo = remote;
            m_connectReported = false;
            const auto current = media();
            if (current && (m_relayState == PRCS_Allocated || m_relayState == PRCS_Connected)) {
                CHANNEL_DEBUG("%s", "calling connect for udp");
                current->connect(&m_remoteRelayInfo);
            } else {
                m_relayState = PRCS_ConnectPending;
            }
            return;
        }
    }
    if (!ownsAllocation(m_localConnInfo.relayInfo))
        return;
    CHANNEL_DEBUG("%s", "relay type is allocate");
    const auto current = media();
    if (current && m_relayState == PRCS_Allocated) {
        CHANNEL_DEBUG("%s", "calling connect for udp");
        current->connect();
        m_relayState = PRCS_Connected;
    } else {
        m_relayState = PRCS_ConnectPending;
    }
    setConnected(true);
    m_listener->onConnected(m_channelId, true);
}

void P2PCERelayChannel::processData(char* bytes, unsigned length)
{
    if (!m_sendReady) {
        CHANNEL_DEBUG("%s", "Received data on a channel that is not connected");
        return;
    }
    m_listener->onDataRcvd(m_channelId, bytes, static_cast<int>(length));
}

int P2PCERelayChannel::sendData(const char* bytes, int length)
{
    const auto current = media();
    if (!current)
        return -1;
    if (!m_sendReady) {
        CHANNEL_DEBUG("%s", "**** Error ***** relay not in connect state");
        return 0;
    }
    return current->write(bytes, length);
}

// Waits for the poll thread to let go of the sockets, so it must not hold the manager's lock.
void P2PCERelayChannel::close()
{
    CHANNEL_DEBUG("%s", "");
    {
        orvcl::sys::scoped_guard guard(lock());
        setConnected(false);
    }
    if (const auto current = media())
        current->close();
    detachRelayConnection();
    P2PCEChannelBase::close();
}
