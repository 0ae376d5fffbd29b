#include "prlsdk/rm_network/system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/connection_handler.h"

namespace rm_network {

namespace {

#define RM_DEBUG(...) orvlog_debug(s_log_module, s_log_context, __VA_ARGS__)
#define RM_ERROR(...) orvlog_error(s_log_module, s_log_context, __VA_ARGS__)

int candidate_type(P2PCEChannelType_ type)
{
    switch (type) {
    case PCT_localUdp:
        return 1;
    case PCT_Stun:
        return 2;
    default:
        return 3;
    }
}

// The decimal value of the whole token, or -1.
long decimal(const std::string& token)
{
    if (token.empty() || token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtol(token.c_str(), nullptr, 10);
}

bool same_candidates(const P2PCEConnectInfoList& a, const P2PCEConnectInfoList& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].channelType != b[i].channelType || a[i].port != b[i].port || a[i].host != b[i].host ||
            a[i].tid != b[i].tid)
            return false;
    return true;
}

} // namespace

system::system(orvcl::smx::event_queue& queue, const tag_rm_network_create_info& info)
    : light_system(queue, s_log_module, s_log_context), create_info_(info)
{
}

system::~system()
{
    if (rtp_helper_) {
        rtp_helper_->close();
        rtp_helper_.reset();
    }
    if (const auto handler = handler_.exchange(nullptr))
        handler->close();
}

std::string system::masked_candidate(const std::string& line)
{
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
        return line;
    const std::size_t third = line.find(' ', second + 1);
    return line.substr(0, second + 1) + "****" + (third == std::string::npos ? "" : line.substr(third));
}

std::uint16_t system::build_component_list(const P2PCEConnectInfoList& local, comp_info& out)
{
    local_list_ = local;
    enum { best_local, best_stun, best_relay } best = best_local;
    // The one relay path offered is the one this side sends on: its relay over UDP when it has
    // one (the channel manager makes it active before relay over TCP), whatever order the
    // channels reported in; a peer that joined the other path would never receive this side.
    const auto relay_udp = std::find_if(local.begin(), local.end(),
                                        [](const auto& entry) { return entry.channelType == PCT_RelayUdp; });
    for (const auto& entry : local) {
        switch (entry.channelType) {
        case PCT_localUdp:
            if (default_port_ == 0) {
                default_ip_ = entry.host;
                default_port_ = entry.port;
                best = best_local;
            }
            break;
        case PCT_Stun:
            if (best != best_relay) {
                default_ip_ = entry.host;
                default_port_ = entry.port;
                best = best_stun;
            }
            break;
        case PCT_RelayTcp:
        case PCT_RelayUdp: {
            if (relay_owner || (relay_udp != local.end() && &entry != &*relay_udp))
                continue;
            relay_owner = true;
            default_ip_ = entry.host;
            default_port_ = entry.port;
            peer_session_id_ = entry.sessionID;
            const char* name = wire_component() == 1 ? "sid1" : "sid2";
            out.attributes.set(peer_session_id_, name, "");
            RM_DEBUG("rm_network::system::buildComponentList attr %s  : %s", name, peer_session_id_.c_str());
            best = best_relay;
            break;
        }
        default:
            continue;
        }
        const std::string line = entry.tid + " " + std::to_string(wire_component()) + " " + entry.password +
                                 " UDP 1 " + entry.host + " " + std::to_string(entry.port) + " channel-type " +
                                 std::to_string(candidate_type(entry.channelType));
        out.attributes.set(line, "candidate", "");
        RM_DEBUG("rm_network::system::buildComponentList attr %s  : %s", "candidate", masked_candidate(line).c_str());
    }
    out.ip = default_ip_;
    out.port = default_port_;
    return default_port_;
}

const char* system::skip_chars(const char* text, const char* set)
{
    while (*text && std::strchr(set, *text))
        ++text;
    return text;
}

char* system::extract_param(char* text, const char* delimiter, std::string& out)
{
    char* found = *delimiter ? std::strchr(text, delimiter[0]) : nullptr;
    if (!found) {
        out = text;
        return nullptr;
    }
    *found = '\0';
    out = text;
    return found + 1;
}

bool system::decode_component(ice_comp_info& out, const std::string& text)
{
    std::string copy = text;
    char* at = copy.data();
    std::string token;
    at = extract_param(at, " ", token);
    if (!at)
        return false;
    out.tid = token;
    // Tokens 2 to 8 each need a space behind them.
    static constexpr const char* errors[] = {"component invalid", "password invalid", "transport invalid",
                                             "qvalue invalid",    "ip invalid",       "port invalid",
                                             "channel type invalid"};
    for (int index = 0; index < 7; ++index) {
        at = extract_param(const_cast<char*>(skip_chars(at, " ")), " ", token);
        if (!at) {
            RM_ERROR("%s", errors[index]);
            return false;
        }
        switch (index) {
        case 0:
            out.component = decimal(token) == 1 ? 1 : 2;
            break;
        case 1:
            out.password = token;
            break;
        case 2:
            out.transport = token == "UDP" ? 0 : token == "TCP" ? 1 : -1;
            break;
        case 3:
            out.qvalue = std::strtof(token.c_str(), nullptr);
            break;
        case 4:
            out.ip = token;
            break;
        case 5: {
            const long port = decimal(token);
            if (port < 1 || port > 65535) {
                RM_ERROR("%s", "port invalid");
                return false;
            }
            out.port = static_cast<std::uint16_t>(port);
            break;
        }
        default:
            break; // the keyword says nothing
        }
    }
    extract_param(const_cast<char*>(skip_chars(at, " ")), " ", token);
    if (token.empty()) {
        RM_ERROR("%s", "channel type  value invalid");
        return false;
    }
    const long type = decimal(token);
    if (type >= 1 && type <= 3)
        out.channel_type = static_cast<int>(type);
    return true;
}

void system::add_component(P2PCEConnectInfoList& list, const ice_comp_info& candidate, P2PCEChannelType_ type,
                           RelayRequestType relay)
{
    P2PCEConnectInfo_ info;
    info.channelType = type;
    info.host = candidate.ip;
    info.port = candidate.port;
    info.tid = candidate.tid;
    info.password = candidate.password;
    info.sessionID = peer_session_id_;
    info.relayInfo = relay;
    list.push_back(info);
    RM_DEBUG("rm_network::system::add_component relayInfo=%d, channelType=%d, remoteHost=%s:%d, tid=%s,sessionID=%s",
             relay, type, info.host.c_str(), info.port, info.tid.c_str(), info.sessionID.c_str());
}

bool system::set_remote_component_list(const comp_info& peer, int tag)
{
    const tag_orvane_extension_data_list attributes = peer.attributes.getList();
    RM_DEBUG("rm_network::system::buildComponentList entries=%d", attributes.count);
    const P2PCEConnectInfoList previous = std::move(remote_list_);
    remote_list_.clear();
    ice_ = true;
    status_tag_ = tag;
    std::vector<ice_comp_info> candidates;
    for (int i = 0; i < attributes.count; ++i) {
        const std::string name = orvcl::pod::copy(attributes.items[i].name);
        const std::string value = orvcl::pod::copy(attributes.items[i].value);
        if ((name == "sid1" && wire_component() == 1) || (name == "sid2" && wire_component() == 2))
            peer_session_id_ = value;
        else if (name == "candidate") {
            candidates.emplace_back();
            decode_component(candidates.back(), value);
        }
    }
    for (const auto& candidate : candidates) {
        if (candidate.component != wire_component()) {
            RM_DEBUG("rm_network::system::buildComponentList current type=%d, list type=%d", candidate.component,
                     wire_component());
            continue;
        }
        switch (candidate.channel_type) {
        case 2:
            add_component(remote_list_, candidate, PCT_Stun, RRT_None);
            RM_DEBUG("%s", "rm_network::system::set_remote_component_list PCT_Stun");
            break;
        case 3: {
            const RelayRequestType relay = create_info_.profile.local_profile.is_callee ? RRT_Associate : RRT_None;
            add_component(remote_list_, candidate, PCT_RelayTcp, relay);
            RM_DEBUG("rm_network::system::set_remote_component_list relayType=%d relayFlag=%d", PCT_RelayTcp, relay);
            break;
        }
        case 1:
            add_component(remote_list_, candidate, PCT_localUdp, RRT_None);
            RM_DEBUG("rm_network::system::set_remote_component_list PCT_LocalUdp rType=%d", RRT_None);
            break;
        default:
            break;
        }
    }
    if (candidates.empty() && peer.port != 0) {
        ice_comp_info plain;
        plain.component = wire_component();
        plain.channel_type = 1;
        plain.ip = peer.ip;
        plain.port = static_cast<std::uint16_t>(peer.port + (component_ == 2 ? 1 : 0));
        add_component(remote_list_, plain, PCT_localUdp, RRT_RemoteAssociate);
        ice_ = false;
        RM_DEBUG("rm_network::system::set_remote_component_list PCT_LocalUdp rType=%d", component_);
    }
    return peer.port == 0 || !same_candidates(previous, remote_list_);
}

} // namespace rm_network
