#include "prlsdk/rm_network/rtp_helper.h"

#include <uuid/uuid.h>

#include <utility>

#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/rm_network/network_config.h"

namespace rm_network {
namespace {

constexpr int s_no_ice = 3;
constexpr const char* s_fail_reason = "timeout";

#define HELPER_LOG(format, ...) orvlog_status(s_log_module, __PRETTY_FUNCTION__, format, __VA_ARGS__)

P2PCEChannel_ template_channel(const std::string& local_ip)
{
    P2PCEChannel_ channel;
    channel.relayInfo = RRT_Allocate;
    channel.localIp = local_ip;
    return channel;
}

void new_credentials(P2PCEChannel_& channel)
{
    rtp_helper::SetUID(channel.authInfo.tid);
    rtp_helper::SetUID(channel.authInfo.password);
}

void log_profile(const char* side, const profile& p)
{
    HELPER_LOG("%s profile: ice_version=%d, is_callee=%d, nat_type=%d", side, p.ice_version, p.is_callee, p.nat_type);
}

} // namespace

rtp_helper::rtp_helper(build_listener* rtp, build_listener* rtcp, const stream_profile& profile)
    : rtp_service_(rtp), rtcp_service_(rtcp), profile_(profile)
{
    HELPER_LOG("HostProfile relay_vip_=%s:%d, stun_vip_=%s:%d, local_ip_=%s", profile_.relay_vip.c_str(),
               profile_.relay_port, profile_.stun_vip.c_str(), profile_.stun_port, profile_.local_ip.c_str());
    relay_usable_ = network_config::get_relay_address(profile_.relay_vip, relay_.host, relay_.port);
    HELPER_LOG("HostProfile updated relay ip=%s port=%d", relay_.host.c_str(), relay_.port);
    log_profile("local", profile_.local_profile);
    log_profile("remote", profile_.remote_profile);
    allocate_relay_ = !(profile_.local_profile.is_callee && profile_.local_profile.ice_version != s_no_ice);
    HELPER_LOG("is_callee=%d, ice_version=%d, allocate_relay=%d", profile_.local_profile.is_callee,
               profile_.local_profile.ice_version, allocate_relay_);
    proxy_info_ = {profile_.proxy_type, profile_.proxy_ip, profile_.proxy_port, profile_.proxy_user,
                   profile_.proxy_password};
    HELPER_LOG("proxy type=%d, %s:%d, user=%s", proxy_info_.proxyType, proxy_info_.host.c_str(), proxy_info_.port,
               proxy_info_.user.c_str());
    if (network_config::force_relay()) {
        HELPER_LOG("%s", "Forcing to use only relay");
        profile_.network_choice = PNC_RelayOnly;
    }
}

rtp_helper::rtp_helper(build_listener* service, const stream_profile& profile)
    : service_(service), relay_{profile.relay_vip, profile.relay_port}, profile_(profile)
{
    proxy_info_ = {profile_.proxy_type, profile_.proxy_ip, profile_.proxy_port, profile_.proxy_user,
                   profile_.proxy_password};
}

rtp_helper::~rtp_helper()
{
    close();
}

void rtp_helper::buildRtp(unsigned timeout_ms, bool remote_ice)
{
    orvcl::sys::scoped_guard guard(lock_);
    HELPER_LOG("timeout=%u, remote_ice=%d", timeout_ms, remote_ice);
    if (!remote_ice)
        allocate_relay_ = true;
    if (rtp_detected_) {
        processResult();
        return;
    }
    rtp_detected_ = true;
    if (std::exchange(built_for_rtcp_, false) || buildWithoutAllocation()) {
        processResult();
        return;
    }
    P2PCEChannel_ relay = template_channel("");
    relay.channelType = PCT_RelayTcp;
    relay.host = relay_.host;
    relay.port = relay_.port;
    relay.proxyInfo = proxy_info_;
    relay.authInfo.relayToken = profile_.local_profile.relay_token;
    if (!start_allocation(relay, timeout_ms / 1000)) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", "initConnection failed; report error results");
        detected_ = true;
        relay_failed_ = true;
        processResult();
    }
}

bool rtp_helper::start_allocation(const P2PCEChannel_& relay, unsigned timeout_seconds)
{
    relay_connection_ = std::make_shared<P2PCEConnection>();
    relay_connection_->setListener(this);
    const P2PCEChannelList one{relay};
    bool ok = true;
    relay_connection_->initConnection(&one, ok);
    relay_connection_->localConnectInfo(timeout_seconds, ok);
    return ok;
}

void rtp_helper::buildRtcp(unsigned timeout_ms, bool remote_ice)
{
    orvcl::sys::scoped_guard guard(lock_);
    HELPER_LOG("timeout=%u", timeout_ms);
    HELPER_LOG("%s", "type=RTCP");
    if (!remote_ice)
        allocate_relay_ = true;
    rtcp_detected_ = true;
    // Without an allocation to wait for, RTCP does not wait for RTP's request either: the lists
    // are made now, and RTP's request takes its own.
    if (!detected_ && !rtp_detected_)
        built_for_rtcp_ = buildWithoutAllocation();
    processResult();
}

bool rtp_helper::buildWithoutAllocation()
{
    if (!allocate_relay_) {
        HELPER_LOG("%s", "not the relay owner; skip allocation of relay ports");
        detected_ = true;
        rtp_tcp_ = rtcp_tcp_ = relay_;
        buildChannelLists(false);
        return true;
    }
    if (!relay_usable_) {
        HELPER_LOG("%s", "every relay address failed lately; no allocation");
        detected_ = true;
        without_relay();
        return true;
    }
    return false;
}

void rtp_helper::onLocalConnectInfo(const int& result, const P2PCEConnectInfoList* list)
{
    orvcl::sys::scoped_guard guard(lock_);
    HELPER_LOG("result=%d", result);
    detected_ = true;
    if (list && result != 0 && !list->empty()) {
        HELPER_LOG("relay allocated on %s:%d", relay_.host.c_str(), relay_.port);
        HELPER_LOG("saving port information %d", relay_.port);
        network_config::save_relay_port(relay_.port);
        const auto& allocated = list->front();
        rtp_tcp_ = rtcp_tcp_ = {allocated.host, relay_.port};
        rtp_udp_ = {allocated.host, allocated.port};
        rtcp_udp_ = {allocated.host, static_cast<std::uint16_t>(allocated.port + 1)};
        buildChannelLists(true);
    } else {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "relay allocation on %s:%d failed", relay_.host.c_str(),
                     relay_.port);
        HELPER_LOG("%s", "calling rotate_relay_ports");
        network_config::rotate_relay_address(relay_.host, relay_.port);
        without_relay();
    }
    processResult();
}

void rtp_helper::without_relay()
{
    if (network_config::force_relay()) {
        relay_failed_ = true;
        return;
    }
    HELPER_LOG("%s", "updating host profile to use non relay connection");
    profile_.network_choice = PNC_UdpStun;
    buildChannelLists(false);
}

void rtp_helper::buildChannelLists(bool relay_allocated)
{
    if (profile_.remote_profile.ice_version == s_no_ice) {
        HELPER_LOG("%s", "remote destination doesnt support ICE");
        buildNonICE(relay_allocated);
    } else {
        HELPER_LOG("%s", "remote end supports ice gathering all canditates");
        buildICE(relay_allocated);
    }
    if (!relay_allocated || !allocate_relay_)
        return;
    for (auto& channel : rtp_channels_)
        if (channel.channelType == PCT_RelayTcp)
            channel.localPort = rtp_udp_.port;
    for (auto& channel : rtcp_channels_)
        if (channel.channelType == PCT_RelayTcp)
            channel.localPort = rtcp_udp_.port;
}

void rtp_helper::buildICE(bool relay_allocated)
{
    const auto config = P2PCEConfig::instance();
    const auto& token = profile_.local_profile.relay_token;
    rtp_channels_ = config->buildChannelList(profile_.network_choice, relay_allocated, token, rtp_tcp_.host.c_str(),
                                             rtp_tcp_.port);
    rtcp_channels_ = config->buildChannelList(profile_.network_choice, relay_allocated, token,
                                              rtcp_tcp_.host.c_str(), rtcp_tcp_.port);
    const std::string local_ip = profile_.local_ip == "127.0.0.1" ? std::string() : profile_.local_ip;
    for (std::size_t i = 0; i < rtp_channels_.size() && i < rtcp_channels_.size(); ++i) {
        auto& rtp = rtp_channels_[i];
        auto& rtcp = rtcp_channels_[i];
        new_credentials(rtp);
        HELPER_LOG("un=%s", rtp.authInfo.tid.c_str());
        rtcp.authInfo.tid = rtp.authInfo.tid;
        rtcp.authInfo.password = rtp.authInfo.password;
        HELPER_LOG("local ip=%s", profile_.local_ip.c_str());
        rtp.localIp = rtcp.localIp = local_ip;
        if (rtp.channelType == PCT_localUdp || rtp.channelType == PCT_Stun) {
            const std::uint16_t base = config->getPorts(2, true);
            rtp.localPort = base;
            rtcp.localPort = static_cast<std::uint16_t>(base + 1);
        }
        if (rtp.channelType == PCT_Stun) {
            rtp.host = rtcp.host = profile_.stun_vip;
            rtp.port = rtcp.port = profile_.stun_port;
        }
        if (rtp.channelType == PCT_RelayTcp && relay_allocated)
            rtp.relayInfo = rtcp.relayInfo = RRT_Open;
    }
}

void rtp_helper::buildNonICE(bool relay_allowed)
{
    const std::uint16_t base = P2PCEConfig::instance()->getPorts(2, true);
    const P2PCEChannel_ blank = template_channel(profile_.local_ip);
    HELPER_LOG("local ip=%s", profile_.local_ip.c_str());
    rtp_channels_.clear();
    rtcp_channels_.clear();
    auto& nat = profile_.local_profile.nat_type;
    if (network_config::force_relay())
        nat = PNT_Blocked;
    const auto add_pair = [&](P2PCEChannel_ channel) {
        new_credentials(channel);
        channel.localPort = base;
        rtp_channels_.push_back(channel);
        channel.localPort = static_cast<std::uint16_t>(base + 1);
        rtcp_channels_.push_back(channel);
    };
    if (nat == PNT_None) {
        add_pair(blank);
    } else if (nat >= PNT_FullCone && nat <= PNT_PortRestrictedCone) {
        P2PCEChannel_ stun = blank;
        stun.channelType = PCT_Stun;
        stun.host = profile_.stun_vip;
        stun.port = profile_.stun_port;
        add_pair(stun);
    }
    if (nat != PNT_None && relay_allowed) {
        P2PCEChannel_ relay = blank;
        relay.channelType = PCT_RelayTcp;
        relay.host = rtp_tcp_.host;
        relay.port = relay_.port;
        relay.relayInfo = profile_.local_profile.is_callee ? RRT_None : RRT_Open;
        relay.authInfo.relayToken = profile_.local_profile.relay_token;
        new_credentials(relay);
        rtp_channels_.push_back(relay);
        rtcp_channels_.push_back(relay);
    }
    mux_channels_ = rtp_channels_;
    for (auto& channel : mux_channels_)
        if (channel.channelType == PCT_RelayTcp)
            channel.relayInfo = RRT_AllocateAndOpen;
}

void rtp_helper::answer(build_listener* listener, P2PCEChannelList& channels, const char* component)
{
    if (relay_failed_) {
        HELPER_LOG("reporting error for %s=%p, error=%d", component, static_cast<void*>(listener), 1);
        if (listener)
            listener->on_build_channel_fail(1, s_fail_reason);
        return;
    }
    HELPER_LOG("reporting channel info for %s=%p, %zu channels", component, static_cast<void*>(listener),
               channels.size());
    for (auto& channel : channels)
        channel.proxyInfo = proxy_info_;
    if (listener)
        listener->on_build_channel_success(channels);
}

void rtp_helper::processResult()
{
    if (!detected_)
        return;
    if (rtp_detected_) {
        rtp_detected_ = false;
        answer(rtp_service_, rtp_channels_, "rtp");
    }
    if (rtcp_detected_) {
        rtcp_detected_ = false;
        answer(rtcp_service_, rtcp_channels_, "rtcp");
    }
}

void rtp_helper::build(unsigned timeout_ms, bool remote_ice)
{
    orvcl::sys::scoped_guard guard(lock_);
    if (!remote_ice)
        allocate_relay_ = true;
    HELPER_LOG("timeout=%u", timeout_ms);
    if (profile_.local_profile.ice_version == s_no_ice) {
        buildNonICE(true);
    } else {
        mux_channels_ = P2PCEConfig::instance()->buildChannelList(
            profile_.network_choice, allocate_relay_, profile_.local_profile.relay_token, rtp_tcp_.host.c_str(),
            rtp_tcp_.port);
    }
    for (auto& channel : mux_channels_)
        channel.proxyInfo = proxy_info_;
    HELPER_LOG("reporting channel info for serv=%p", static_cast<void*>(service_));
    if (service_)
        service_->on_build_channel_success(mux_channels_);
}

void rtp_helper::set_relay_token(const std::string& token)
{
    orvcl::sys::scoped_guard guard(lock_);
    profile_.local_profile.relay_token = token;
}

bool rtp_helper::needs_relay_token()
{
    orvcl::sys::scoped_guard guard(lock_);
    return allocate_relay_ && relay_usable_;
}

void rtp_helper::close()
{
    std::shared_ptr<P2PCEConnection> connection;
    {
        orvcl::sys::scoped_guard guard(lock_);
        rtp_service_ = rtcp_service_ = service_ = nullptr;
        rtp_detected_ = rtcp_detected_ = false;
        connection = std::move(relay_connection_);
    }
    // Outside the lock: closing waits for the connection's poll thread, which may be waiting for
    // lock_ to deliver the allocation's answer.
    if (connection)
        connection->close();
}

void rtp_helper::SetUID(std::string& out)
{
    uuid_t id;
    uuid_generate(id);
    char text[37] = {};
    uuid_unparse_lower(id, text);
    out.assign(text, 8);
}

} // namespace rm_network
