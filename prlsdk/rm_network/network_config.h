#pragma once
// The relay server's addresses, the black list of addresses that failed and the rotation over the
// relay server ports, shared by every media network service of the process. The ports come from
// the settings "CsTurnPortStr" (the list) and "CsTurnPort" (where to start; written back with the
// last port that worked), "ForceRelay" allows relay paths only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvcl/sys/mutex.h"

namespace rm_network {

class network_config {
public:
    static constexpr const char* s_default_ports = "443,5050, 80";
    static constexpr std::uint16_t s_default_port = 443;
    static constexpr std::uint32_t s_cache_seconds = 30;
    static constexpr std::uint32_t s_blacklist_seconds = 1800;
    static constexpr int s_resolve_timeout_ms = 5000;

    // The host's addresses, or none when the resolution failed or timed out.
    using resolver = std::function<std::optional<std::vector<std::string>>(const std::string& host)>;

    // The address and port to allocate the relay on; false when the host's addresses have all
    // failed (black-listed), so that no allocation is worth trying (the address is the host name).
    static bool get_relay_address(const std::string& host, std::string& address, std::uint16_t& port);
    // After a failed allocation on that address and port: the next port, or after the last port
    // the next address (the failed one is black-listed).
    static void rotate_relay_address(const std::string& address, std::uint16_t port);
    // After a successful allocation: the port becomes the one to start with next time.
    static void save_relay_port(std::uint16_t port);
    // "ForceRelay", read once per process.
    static bool force_relay();

    // Replaces the name resolution (tests); null restores the blocking resolver.
    static void set_resolver(resolver replacement);
    // Forgets the addresses, the black list, the rotation and "ForceRelay", so that the next use
    // reads the settings again (tests).
    static void reset();

private:
    static void init_port_rotation();
    static void get_ip_addresses(const std::string& host);
    static std::uint16_t current_port();

    static orvcl::sys::mutex addr_lock_;
    static bool addr_initialized_;
    static std::vector<std::uint16_t> server_port_list_;
    static std::size_t current_port_index_;
    static std::uint16_t saved_server_port_;
    static std::deque<std::string> active_ip_list_;
    static std::map<std::string, std::uint32_t> blacklisted_ip_map_;
    static std::optional<std::uint32_t> last_resolve_interval_; // none until a resolution succeeds, and after a failed one
    static resolver resolver_;
    static std::optional<bool> force_;
};

} // namespace rm_network
