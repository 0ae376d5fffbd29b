#include "prlsdk/p2p/P2PCEConfig.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>

#include "orvcl/net/socket.h"
#include "prlsdk/rm_network/synch_resolver.h"

namespace {

constexpr int s_resolveTimeoutMs = 5000;
constexpr std::uint32_t s_lastPort = 65535;

// The dotted form of a name that is an IPv4 address already, which is what resolving it gives;
// empty for a host name.
P2PString dottedAddress(const char* name)
{
    in_addr address{};
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, name, &address) != 1 || !::inet_ntop(AF_INET, &address, text, sizeof text))
        return {};
    return text;
}

// Guards the shared configuration: poll threads of several connections may ask for it first at once.
std::mutex s_instanceLock;

} // namespace

std::shared_ptr<P2PCEConfig> P2PCEConfig::m_spP2PCEConfig;

std::shared_ptr<P2PCEConfig> P2PCEConfig::instance()
{
    std::lock_guard hold(s_instanceLock);
    if (!m_spP2PCEConfig)
        m_spP2PCEConfig = std::make_shared<P2PCEConfig>();
    return m_spP2PCEConfig;
}

void P2PCEConfig::P2PCEChutdown()
{
    std::lock_guard hold(s_instanceLock);
    m_spP2PCEConfig.reset();
}

P2PCEConfig::P2PCEConfig()
{
    setDefaultInfo(static_cast<std::uint16_t>(std::rand() % 16000 + s_firstPort));
}

bool P2PCEConfig::setDefaultInfo(std::uint16_t nextPort, const P2PString& stunServer, const P2PString& relayServer,
                                 std::uint16_t relayPort, std::uint16_t stunPort)
{
    m_nextPort = nextPort;
    m_stunServer = stunServer;
    m_relayServer = relayServer;
    m_turnRelayPort = relayPort;
    m_stunPort = stunPort;
    return true;
}

std::uint16_t P2PCEConfig::getPorts(unsigned count, bool even)
{
    orvcl::sys::scoped_guard guard(m_portLock);
    std::uint32_t first = m_nextPort;
    if (even)
        first = (first | 1) + 1; // the smallest even number above it
    if (first < s_firstPort || first + count - (count ? 1 : 0) > s_lastPort)
        first = s_firstPort;
    const std::uint32_t next = first + count;
    m_nextPort = static_cast<std::uint16_t>(next > s_lastPort ? s_firstPort : next);
    return static_cast<std::uint16_t>(first);
}

std::uint16_t P2PCEConfig::getCurrentPort()
{
    return getPorts(1, false);
}

void P2PCEConfig::getLocalIp(P2PString& out) const
{
    out = "127.0.0.1";
    char buffer[512];
    orvnet::socket::HostEnt entry{};
    if (orvnet::socket::GetHostByName("127.0.0.1", buffer, sizeof buffer, entry) != orvnet::socket::NET_SUCCESS ||
        !entry.h_name)
        return;
    // The entry's name is usually the address itself: a lookup (a resolver thread per call, several
    // times in each call's set-up) would only give it back.
    if (const P2PString dotted = dottedAddress(entry.h_name); !dotted.empty()) {
        out = dotted;
        return;
    }
    orvnet::dns::synch_resolver resolver(entry.h_name, s_resolveTimeoutMs);
    std::lock_guard guard(resolver.lock_);
    if (resolver.error_info_ || !resolver.host_info_ || resolver.host_info_->addresses.empty())
        return;
    const auto& addresses = resolver.host_info_->addresses;
    out = addresses.front().rfind('0', 0) == 0 && addresses.size() > 1 ? addresses[1] : addresses.front();
}

P2PCEChannelList P2PCEConfig::buildChannelList(int choice, bool relayAllocated, const P2PString& relayToken,
                                               const char* relayServer, std::uint16_t relayPort) const
{
    P2PString localIp;
    getLocalIp(localIp);
    P2PCEChannel_ local;
    local.channelType = PCT_localUdp;
    local.host = localIp;
    local.relayInfo = RRT_Allocate;
    P2PCEChannel_ stun;
    stun.channelType = PCT_Stun;
    stun.host = m_stunServer;
    stun.port = m_stunPort;
    stun.relayInfo = RRT_Allocate;
    P2PCEChannel_ relay;
    relay.channelType = PCT_RelayTcp;
    relay.host = relayServer ? relayServer : m_relayServer;
    relay.port = relayPort != 0 ? relayPort : m_turnRelayPort;
    relay.relayInfo = relayAllocated ? RRT_AllocateAndOpen : RRT_None;
    relay.authInfo.relayToken = relayToken;
    switch (choice) {
    case PNC_RelayOnly:
        return {relay};
    case PNC_UdpStun:
        return {local, stun};
    case PNC_UdpStunRelay:
        return {local, stun, relay};
    default:
        return {};
    }
}

P2PCEChannelList P2PCEConfig::buildChannelList(int choice, bool relayAllocated, const P2PString& relayToken) const
{
    return buildChannelList(choice, relayAllocated, relayToken, nullptr, s_defaultRelayPort);
}

P2PCEChannelList P2PCEConfig::buildChannelList(int choice) const
{
    return buildChannelList(choice, true, "");
}
