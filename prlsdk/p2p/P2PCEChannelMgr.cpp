/*
 * Runs the candidate channels of one connection, from gathering local addresses to sending data.
 * startLocalConnectInfo builds the channels, these report to onInfoDetected, and the listener gets
 * the list once none is pending or the timer fires. connect stores the peer's candidates and
 * leaves startConnect to a timer event; successes arrive in onConnected, which prefers the channel
 * with the lowest id. An id is an index into m_channels, so entries must keep their places until
 * the destructor. The table is guarded by lock(), while sendData takes only m_sendGate and
 * m_activeLock.
 */
#include "prlsdk/p2p/P2PCEChannelMgr.h"

#include <algorithm>

#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/p2p/P2PCELocalUdpChannel.h"
#include "prlsdk/p2p/P2PCERelayChannel.h"
#include "prlsdk/p2p/P2PCEStunChannel.h"

P2PCEChannelMgr::P2PCEChannelMgr(IP2PCEConnectionCB* listener)
    : m_listener(listener), m_netManager(std::make_unique<P2PCENetManager>(1))
{
}

P2PCEChannelMgr::~P2PCEChannelMgr()
{
    m_netManager->shutdown();
    // Senders hold this gate shared for the whole of a send, so the exclusive lock waits until
    // they are done before the channels go away.
    std::unique_lock gate(m_sendGate);
    {
        std::lock_guard guard(m_activeLock);
        m_activeChannel.reset();
    }
    // The channels leave before the network manager they use.
    m_channels.clear();
}

const char* P2PCEChannelMgr::contentName() const
{
    return m_contentType >= 0 && m_contentType < 5 ? g_P2PCEContentTypeMap[m_contentType] : "";
}

const char* P2PCEChannelMgr::typeName(int type)
{
    return type >= 0 && type < 7 ? g_P2PCEChannelTypeMap[type] : "";
}

void P2PCEChannelMgr::setChannelInfo(const P2PCEChannelList* channels)
{
    orvcl::sys::scoped_guard guard(lock());
    if (channels)
        m_channelList.insert(m_channelList.end(), channels->begin(), channels->end());
}

void P2PCEChannelMgr::setContentType(const int& type)
{
    orvcl::sys::scoped_guard guard(lock());
    m_contentType = type;
    for (auto& entry : m_channels)
        entry.channel->setContentType(type);
}

void P2PCEChannelMgr::startLocalConnectInfo(unsigned timeout)
{
    orvcl::sys::scoped_guard guard(lock());
    P2P_DEBUG("%s - timeout=%d", contentName(), timeout);
    m_timeout = timeout;
    // At once, under the lock that the poll thread's callbacks hold: the sockets are bound and the
    // first requests sent without waiting for the poll thread's turn.
    startGathering();
}

void P2PCEChannelMgr::connect(P2PCEConnectInfoList* remotes, unsigned timeout, bool useIce, P2PCEIceVersion_ version)
{
    orvcl::sys::scoped_guard guard(lock());
    m_remoteConnList = remotes ? *remotes : P2PCEConnectInfoList{};
    P2P_DEBUG("%s - conns=%d,timeout=%d, disableIce=%d, remoteIceVersion=%d", contentName(),
              static_cast<int>(m_remoteConnList.size()), timeout, useIce, version);
    m_bStartConnect = true;
    m_bUseIce = useIce;
    m_timeout = timeout;
    m_iceVersion = version;
    m_netManager->startTimer(s_startDelay, this);
}

// One timer serves three purposes, and the flags tell which is due: the delayed start of a
// connect, the connect timeout, or the gathering timeout. Each flag is cleared before the listener
// is called, so an event reports once. At a gathering timeout the listener gets the candidates
// found so far.
void P2PCEChannelMgr::on_timer_event()
{
    if (m_bStartConnect) {
        m_bStartConnect = false;
        return startConnect();
    }
    IP2PCEConnectionCB* listener = m_listener;
    if (m_bConnecting) {
        m_bConnecting = false;
        if (listener) {
            P2P_DEBUG("%s - calling onConnect TIMEOUT", contentName());
            listener->onConnect(P2PCEErrors::Timeout);
        }
        return;
    }
    if (!m_bGathering)
        return;
    m_bGathering = false;
    if (listener) {
        P2P_DEBUG("%s - Calling onLocalConnectInfo with available interfaces count=%d", contentName(),
                  static_cast<int>(m_localConnList.size()));
        listener->onLocalConnectInfo(1, &m_localConnList);
    }
}

// The id is the index the entry is about to get, so each channel must be pushed right after it is
// built. Its status starts at 0 for pending; onInfoDetected sets 1 for not available or 2 for
// available. udp matters only to relay channels.
void P2PCEChannelMgr::buildChannel(const P2PCEChannel_& description, const P2PCEConnectInfo_& candidate, bool udp)
{
    const int id = static_cast<int>(m_channels.size());
    std::shared_ptr<P2PCEChannelBase> channel;
    switch (description.channelType) {
    case PCT_localUdp:
        channel = std::make_shared<P2PCELocalUdpChannel>(&description, &candidate, id, this, m_netManager.get());
        break;
    case PCT_Stun:
        channel = std::make_shared<P2PCEStunChannel>(&description, &candidate, id, this, m_netManager.get());
        break;
    default:
        channel = std::make_shared<P2PCERelayChannel>(&description, &candidate, id, this, m_netManager.get(),
                                                      udp ? P2PCERelayChannel::PRT_Udp : P2PCERelayChannel::PRT_Rtsp);
    }
    m_channels.push_back({channel, candidate, 0});
}

void P2PCEChannelMgr::startGathering()
{
    m_bGathering = true;
    // With a timeout of 0 only the channels' own reports end the gathering.
    if (m_timeout)
        m_netManager->startTimer(P2PCENetManager::secondsToInterval(m_timeout), this);
    P2PString localIp;
    auto config = P2PCEConfig::instance();
    config->getLocalIp(localIp);
    const std::size_t first = m_channels.size();
    // Works on a copy of each description, because the relay case changes its type while
    // m_channelList must keep the configured one.
    for (P2PCEChannel_ description : m_channelList) {
        P2PCEConnectInfo_ candidate;
        candidate.channelType = description.channelType;
        candidate.host = description.localIp.empty() ? localIp : description.localIp;
        candidate.port = description.localPort ? description.localPort : config->getCurrentPort();
        candidate.relayInfo = description.relayInfo;
        const char* host = candidate.host.c_str();
        switch (description.channelType) {
        case PCT_localUdp:
            P2P_DEBUG("%s - PCT_localUdp, Host=<%s>, Port =<%d>\n", contentName(), host, candidate.port);
            buildChannel(description, candidate, true);
            break;
        case PCT_Stun:
            P2P_DEBUG("%s - PCT_Stun, Host=<%s>, Port =<%d>\n", contentName(), host, candidate.port);
            buildChannel(description, candidate, true);
            break;
        case PCT_RelayTcp:
            if (description.relayInfo == RRT_Allocate) {
                P2P_DEBUG("%s - PCT_RelayTcpTcp, Host=<%s>, Port =<%d>\n", contentName(), host, candidate.port);
                buildChannel(description, candidate, false);
                break;
            }
            // Without a proxy the relay is tried over UDP first, then over TCP.
            if (description.proxyInfo.proxyType == PPT_None) {
                P2P_DEBUG("%s - PCT_RelayUdp, Host=<%s>, Port =<%d>\n", contentName(), host, candidate.port);
                description.channelType = candidate.channelType = PCT_RelayUdp;
                buildChannel(description, candidate, true);
            }
            // Built after the UDP relay, this channel has the higher id, so onConnected prefers
            // UDP when both get through.
            P2P_DEBUG("%s - PCT_RelayTcp, Host=<%s>, Port =<%d>\n", contentName(), host, candidate.port);
            description.channelType = candidate.channelType = PCT_RelayTcp;
            buildChannel(description, candidate, false);
            break;
        default:
            break;
        }
    }
    // A copy: a channel may report (and the report change nothing of the table) while it detects.
    const std::vector<ChannelConnection_> built(m_channels.begin() + static_cast<std::ptrdiff_t>(first),
                                                m_channels.end());
    // Detection starts only after the whole table is built. Otherwise a channel that reports at
    // once could find no other entry pending, and the gathering would end before the rest were
    // added.
    for (const auto& entry : built) {
        entry.channel->setContentType(m_contentType);
        entry.channel->detectConnectionInfo();
    }
}

void P2PCEChannelMgr::onInfoDetected(int id, const P2PCEConnectInfo_* info, const bool& ok)
{
    orvcl::sys::scoped_guard guard(lock());
    P2P_DEBUG("result = %d, ChannelID = %d:%s:%s, Host=<%s>, Port =%d, Tid =<%s>, SessionID = <%s>\n", ok, id,
              contentName(), info ? typeName(info->channelType) : "", info ? info->host.c_str() : "",
              info ? info->port : 0, info ? info->tid.c_str() : "", info ? info->sessionID.c_str() : "");
    if (id < 0 || id >= static_cast<int>(m_channels.size()))
        return;
    ChannelConnection_& entry = m_channels[static_cast<std::size_t>(id)];
    if (ok && info) {
        P2P_DEBUG("%s - %s Setting AVAILABLE", contentName(), typeName(entry.info.channelType));
        // A relay channel without relay information is not offered in the local list, yet it still
        // becomes available for startConnect.
        const bool relay = info->channelType == PCT_RelayTcp || info->channelType == PCT_RelayUdp;
        if (!relay || info->relayInfo != RRT_None)
            m_localConnList.push_back(*info);
        entry.info = *info;
        entry.status = 2;
    } else {
        P2P_DEBUG("%s - %s Setting NOT_AVAILABLE", contentName(), typeName(entry.info.channelType));
        entry.status = 1;
    }
    for (const auto& other : m_channels)
        if (other.status == 0)
            return;
    // A report that comes after the timeout still updates its entry, but the listener is not
    // called a second time.
    if (!m_bGathering) {
        P2P_DEBUG("%s - onLocalConnectInfo already reported", contentName());
        return;
    }
    m_bGathering = false;
    m_netManager->stopTimer(this);
    IP2PCEConnectionCB* listener = m_listener;
    if (!listener)
        return;
    P2P_DEBUG("%s - Calling onLocalConnectInfo callback", contentName());
    const bool available = std::any_of(m_channels.begin(), m_channels.end(), [](const auto& e) { return e.status == 2; });
    listener->onLocalConnectInfo(available ? 1 : 0, &m_localConnList);
}

void P2PCEChannelMgr::startConnect()
{
    // Set before the channels connect: one may report at once, and onConnected passes on a result
    // only while this flag is set.
    m_bConnecting = true;
    if (m_timeout)
        m_netManager->startTimer(P2PCENetManager::secondsToInterval(m_timeout), this);
    for (std::size_t i = 0; i < m_remoteConnList.size(); ++i) {
        const auto& remote = m_remoteConnList[i];
        P2P_DEBUG("%s - %s remoteindex:%i relayInfo=%d, remoteHost=%s:%d, tid=%s, sessionID=%s", contentName(),
                  typeName(remote.channelType), static_cast<int>(i), remote.relayInfo, remote.host.c_str(),
                  remote.port, remote.tid.c_str(), remote.sessionID.c_str());
    }
    std::vector<ChannelConnection_> chosen;
    for (const auto& entry : m_channels)
        if (entry.status == 2)
            chosen.push_back(entry);
    // Without checks just one channel is tried, by type and not by id. Of available local UDP,
    // STUN and TCP relay channels the relay is taken; local UDP is reached only through the last
    // entry, which fits whatever comes first.
    if (!m_bUseIce) {
        static constexpr std::pair<int, const char*> preference[] = {
            {PCT_RelayUdp, "RELAY UDP"}, {PCT_RelayTcp, "RELAY TCP"}, {PCT_Stun, "STUN"}, {-1, "ANY"}};
        std::vector<ChannelConnection_> one;
        for (const auto& [type, name] : preference) {
            P2P_DEBUG("%s - ICE disabled searching for %s channel", contentName(), name);
            const auto found = std::find_if(chosen.begin(), chosen.end(), [type = type](const auto& entry) {
                return type == -1 || entry.info.channelType == type;
            });
            if (found != chosen.end()) {
                one.push_back(*found);
                break;
            }
        }
        chosen.swap(one);
    }
    // The channels connect from a copy: a connect may report at once.
    for (const auto& entry : chosen) {
        P2P_DEBUG("%s - %s Attempting Connect Host=%s, Port=%d., DisableIce = %d, remoteIceVersion = %d\n",
                  contentName(), typeName(entry.info.channelType), entry.info.host.c_str(), entry.info.port, m_bUseIce,
                  m_iceVersion);
        entry.channel->connect(&m_remoteConnList, m_bUseIce, m_iceVersion, m_timeout);
    }
}

void P2PCEChannelMgr::activate(int id)
{
    m_ActiveChannelID = id;
    std::lock_guard guard(m_activeLock);
    m_activeChannel = m_channels[static_cast<std::size_t>(id)].channel;
}

// The returned pointer keeps the channel alive during a send, even if another one is activated
// meanwhile.
std::shared_ptr<P2PCEChannelBase> P2PCEChannelMgr::activeChannel() const
{
    std::lock_guard guard(m_activeLock);
    return m_activeChannel;
}

// The lowest id wins. If channel 2 is active and 0 succeeds, the connection switches to 0; if 3
// succeeds, it is only reported as not active. A failure is passed on as a status and leaves both
// the active channel and a running connect as they are, so other channels can still succeed.
void P2PCEChannelMgr::onConnected(int id, const bool& ok)
{
    orvcl::sys::scoped_guard guard(lock());
    if (id < 0 || id >= static_cast<int>(m_channels.size()))
        return;
    const P2PCEChannelType_ type = m_channels[static_cast<std::size_t>(id)].info.channelType;
    IP2PCEConnectionCB* listener = m_listener;
    const int active = m_ActiveChannelID;
    if (!ok) {
        P2P_DEBUG("%s - %s Connect failed", contentName(), typeName(type));
        if (listener)
            listener->channelStatus(id, type, false, id == active);
        return;
    }
    if (active == -1 || active == id) {
        P2P_DEBUG("%s - %s - Success", contentName(), typeName(type));
        activate(id);
        // Reached when the timeout or an earlier success has already answered the connect: the
        // channel is activated, but onConnect is not called again.
        if (!m_bConnecting) {
            P2P_DEBUG("%s - %s - Result already reported", contentName(), typeName(type));
            return;
        }
        m_bConnecting = false;
        m_netManager->stopTimer(this);
        if (listener) {
            listener->onConnect(1);
            listener->channelStatus(id, type, true, true);
        }
        return;
    }
    if (id < active) {
        P2P_DEBUG("%s - %s - switch to %s", contentName(),
                  typeName(m_channels[static_cast<std::size_t>(active)].info.channelType), typeName(type));
        activate(id);
        if (listener)
            listener->channelStatus(id, type, true, true);
        return;
    }
    P2P_DEBUG("%s - %s not the active connection", contentName(), typeName(type));
    if (listener)
        listener->channelStatus(id, type, true, false);
}

// Data is passed on from whichever channel it arrives on, not just the active one.
void P2PCEChannelMgr::onDataRcvd(int, const char* data, int length)
{
    if (IP2PCEConnectionCB* listener = m_listener)
        listener->onDataRcvd(data, length);
}

int P2PCEChannelMgr::sendData(const char* data, int length)
{
    // Held until the channel's sendData returns, which keeps the destructor waiting; several
    // senders may hold it together.
    std::shared_lock gate(m_sendGate);
    const auto channel = activeChannel();
    if (!channel) {
        P2P_DEBUG("%s - **** Error ***** m_ActiveChannelID=%d", contentName(), m_ActiveChannelID.load());
        return 0;
    }
    return channel->sendData(data, length);
}

void P2PCEChannelMgr::sendKeepAlive(const char* data, int length)
{
    std::shared_lock gate(m_sendGate);
    // Covers the available channels that are not active too. channels() returns a copy, so lock()
    // is not held while sending.
    for (const auto& entry : channels()) {
        if (entry.status != 2)
            continue;
        entry.channel->sendData(data, length);
        P2P_DEBUG("%s - %s Sent keep alive packet", contentName(), typeName(entry.info.channelType));
    }
}

std::vector<ChannelConnection_> P2PCEChannelMgr::channels()
{
    orvcl::sys::scoped_guard guard(lock());
    return m_channels;
}

// ok works both ways: the call does nothing unless it comes in as true, and it turns false when no
// candidate has the type, leaving out untouched.
void P2PCEChannelMgr::channelConnectionInfo(P2PCEChannelType_ type, P2PCEConnectInfo_& out, bool& ok)
{
    if (!ok)
        return;
    orvcl::sys::scoped_guard guard(lock());
    const auto found = std::find_if(m_localConnList.begin(), m_localConnList.end(),
                                    [type](const auto& info) { return info.channelType == type; });
    if (found == m_localConnList.end())
        ok = false;
    else
        out = *found;
}

// The pointer leads into m_channelList and outlives the lock taken here. A later setChannelInfo
// may move the elements, so it must not be kept across that call.
P2PCEChannel_* P2PCEChannelMgr::findChannelData(P2PCEChannelType_ type)
{
    orvcl::sys::scoped_guard guard(lock());
    const auto found = std::find_if(m_channelList.begin(), m_channelList.end(),
                                    [type](const auto& channel) { return channel.channelType == type; });
    return found == m_channelList.end() ? nullptr : &*found;
}

// Stopping the poll thread comes first, so no callback can activate a channel again after the
// reset. From then on sendData finds no channel and returns 0, while the table itself stays until
// the destructor.
void P2PCEChannelMgr::close()
{
    m_netManager->shutdown();
    {
        std::lock_guard guard(m_activeLock);
        m_activeChannel.reset();
    }
    // The poll thread has ended: the table no longer changes.
    for (const auto& entry : m_channels)
        entry.channel->close();
}
