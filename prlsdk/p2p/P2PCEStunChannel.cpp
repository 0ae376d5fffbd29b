/*
 * Turns a bound local UDP channel into a server-reflexive candidate. detectConnectionInfo binds
 * the socket, puts it in the network manager's poll and lends its events to the STUN client; the
 * client's report comes back to onNatDetected, which ends the loan and tells the listener. Both
 * close and the destructor call takeSocketBack under the poll thread's lock before going on with
 * the teardown.
 */
#include "prlsdk/p2p/P2PCEStunChannel.h"

#include <arpa/inet.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "orvlog/orvlog.h"

#define CHANNEL_DEBUG(...) orvlog_debug(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define CHANNEL_STATUS(...) orvlog_status(m_serviceName.c_str(), __PRETTY_FUNCTION__, __VA_ARGS__)

namespace {

struct HostPort {
    P2PString host;
    std::uint16_t port = 0;
};

// "a.b.c.d:port" with a usable IPv4 address (not 0.0.0.0) and a port of 1 to 65535.
std::optional<HostPort> parseMappedAddress(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    HostPort result{P2PString(text.substr(0, colon))};
    in_addr address{};
    if (::inet_pton(AF_INET, result.host.c_str(), &address) != 1 || address.s_addr == 0)
        return std::nullopt;
    const std::string_view digits = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first non-digit, so "80x" and the "80:1" of a second colon fail the
    // end test; parsing into an unsigned lets 70000 be seen as too large instead of wrapping to
    // 4464.
    if (error != std::errc{} || end != digits.data() + digits.size() || port == 0 || port > 65535)
        return std::nullopt;
    result.port = static_cast<std::uint16_t>(port);
    return result;
}

} // namespace

P2PCEStunChannel::P2PCEStunChannel(const P2PCEChannel_* channel, const P2PCEConnectInfo_* local, int channelId,
                                   IP2PCEChannelCBBase* listener, P2PCENetManager* manager)
    : P2PCEChannelBase(channel, local, channelId, listener, manager),
      P2PCELocalUdpChannel(channel, local, channelId, listener, manager),
      m_stunClient(std::make_unique<P2PCEStunClient>()),
      m_server(m_channel.host + ":" + std::to_string(m_channel.port)),
      m_stunConnInfo(m_localConnInfo)
{
}

P2PCEStunChannel::~P2PCEStunChannel()
{
    // Under the poll thread's lock, so that no event is on its way into the client.
    std::lock_guard guard(lock());
    takeSocketBack();
    m_stunClient.reset();
}

// Callers hold the lock. The client is attached, so its close only stops its timer and leaves the
// shared manager running; before initialize it has no manager and returns at once.
void P2PCEStunChannel::takeSocketBack()
{
    registerCallback(nullptr);
    m_stunClient->close();
}

void P2PCEStunChannel::detectConnectionInfo()
{
    if (!m_listener)
        return;
    if (!bindSocket("Bind Success")) {
        m_listener->onInfoDetected(m_channelId, &m_localConnInfo, false);
        return;
    }
    m_netManager->startProcessing(this);
    bool ok = true;
    m_stunClient->initialize(this, m_netManager, this, ok);
    m_stunClient->detectNATType(m_server, ok);
}

void P2PCEStunChannel::onNatDetected(const P2PCENatType_&, P2PString mappedAddress, const bool& ok)
{
    registerCallback(nullptr);
    if (!m_listener)
        return;
    const auto mapped = ok ? parseMappedAddress(mappedAddress) : std::nullopt;
    // A server that sees the channel's own address and port found no translation, and the
    // candidate would only repeat the local one, so this is reported as not detected.
    const bool ownAddress = mappedAddress == m_localConnInfo.host + ":" + std::to_string(m_localConnInfo.port);
    if (!mapped || ownAddress) {
        CHANNEL_DEBUG("no server-reflexive address (ok=%d, mapped=%s)", ok, mappedAddress.c_str());
        m_listener->onInfoDetected(m_channelId, &m_stunConnInfo, false);
        return;
    }
    m_stunConnInfo.host = mapped->host;
    m_stunConnInfo.port = mapped->port;
    CHANNEL_STATUS("server-reflexive address %s", mappedAddress.c_str());
    m_listener->onInfoDetected(m_channelId, &m_stunConnInfo, true);
}

void P2PCEStunChannel::close()
{
    CHANNEL_DEBUG("%s", "");
    {
        std::lock_guard guard(lock());
        takeSocketBack();
    }
    P2PCELocalUdpChannel::close();
}
