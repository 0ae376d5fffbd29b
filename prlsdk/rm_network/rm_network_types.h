#pragma once
// The media network service's own records: its copy of the create record, the keep-alive packet,
// the connection info of one component as exchanged with the peer, one decoded "candidate"
// attribute and the status of a component's path with its key=value text.

#include <cstdint>
#include <string>
#include <vector>

#include "prlsdk/rm_network/rm_network_records.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace rm_network {

inline constexpr const char* s_log_module = "rm_network";
inline constexpr const char* s_log_context = "rm_network_context";

struct profile {
    int ice_version = 0;
    bool is_callee = false;
    std::string relay_token;
    int nat_type = 0;

    profile() = default;
    explicit profile(const tag_rm_network_profile& c);
};

// The profile part of the create record, from the local profile to the proxy password.
struct stream_profile {
    profile local_profile;
    profile remote_profile;
    std::string relay_vip;
    std::uint16_t relay_port = 0;
    std::string stun_vip;
    std::uint16_t stun_port = 0;
    std::string local_ip;
    int network_choice = 0;
    int proxy_type = 0;
    std::string proxy_ip;
    std::uint16_t proxy_port = 0;
    std::string proxy_user;
    std::string proxy_password;
};

struct keep_alive {
    std::vector<char> bytes;
    int interval = 0; // ms
};

struct create_info {
    tag_pod_thread_priority thread_priority = 0;
    stream_profile profile;
    keep_alive ka;
    int media_type = 0;
    tag_service_handle stats_handle = nullptr;

    create_info() = default;
    explicit create_info(const tag_rm_network_create_info& c);
};

// The connection info of one component as exchanged with the peer.
struct comp_info {
    std::string ip;
    std::uint16_t port = 0;
    orvane_extension_helper attributes;
};

// One decoded "candidate" attribute; a fresh record holds the values of absent tokens.
struct ice_comp_info {
    std::string tid;
    std::string password;
    int component = -1;    // 1 RTP, 2 RTCP
    int transport = -1;    // 0 "UDP", 1 "TCP"
    float qvalue = 0;
    std::string ip;
    std::uint16_t port = 0;
    int channel_type = 0;  // 1 local, 2 STUN, 3 relay
};

// The status of one component's path.
struct active_comp_info {
    int comp = 0;
    int channel = -1; // 1 local UDP, 2 STUN, 3 relay over UDP, 4 relay over TCP
    std::string local_ip;
    std::uint16_t local_port = 0;
    std::string dest_ip;
    std::uint16_t dest_port = 0;
    bool active = false;
    bool connected = false;

    // Eight "key=value\n" lines: comp, channel, local_ip, local_port, dest_ip, dest_port, active,
    // connected.
    std::string getString() const;
};

} // namespace rm_network
