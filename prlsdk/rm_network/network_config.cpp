/*
 * Picks the relay address and port to try next and moves on after each failure, over state that
 * the whole process shares under addr_lock_. get_relay_address loads the ports on first use,
 * refreshes the host's addresses when the cached ones are too old, and hands out the front address
 * with the current port. A caller whose allocation fails passes that same pair to
 * rotate_relay_address; one that succeeds passes the port to save_relay_port. The private helpers
 * take no lock themselves, so they must run with addr_lock_ held.
 */
#include "prlsdk/rm_network/network_config.h"

#include <algorithm>
#include <exception>

#include "orvcl/strings.h"
#include "orvcl/sys/clock.h"
#include "orvcl/sys/settings.h"
#include "orvlog/orvlog.h"
#include "prlsdk/rm_network/rm_network_types.h"
#include "prlsdk/rm_network/synch_resolver.h"

namespace rm_network {
namespace {

constexpr const char* s_section = "CallService";

// An unset host_info_ and an exception both end as nullopt, which get_ip_addresses does not cache;
// an empty list would instead count as an answer.
std::optional<std::vector<std::string>> resolve_blocking(const std::string& host)
{
    try {
        orvnet::dns::synch_resolver resolution(host, network_config::s_resolve_timeout_ms);
        std::lock_guard guard(resolution.lock_);
        if (resolution.host_info_)
            return resolution.host_info_->addresses;
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "resolving %s failed: %s", host.c_str(), error.what());
    }
    return std::nullopt;
}

// Milliseconds from `since` to `now` on the wrapping interval clock.
std::uint32_t age(std::uint32_t now, std::uint32_t since)
{
    // Unsigned subtraction stays right across one wrap of the clock: now=5 and since=4294967291
    // give 10.
    return now - since;
}

} // namespace

orvcl::sys::mutex network_config::addr_lock_{"network_config"};
bool network_config::addr_initialized_ = false;
std::vector<std::uint16_t> network_config::server_port_list_;
std::size_t network_config::current_port_index_ = 0;
// The start port as the settings give it, default included; 0 when that port is not in the list,
// so that the next port that works gets written.
std::uint16_t network_config::saved_server_port_ = 0;
std::deque<std::string> network_config::active_ip_list_;
// Maps a failed address to the clock value at its failure. No address is here and in
// active_ip_list_ at once: rotation moves it over, and a new answer is filtered against this map.
std::map<std::string, std::uint32_t> network_config::blacklisted_ip_map_;
std::optional<std::uint32_t> network_config::last_resolve_interval_;
network_config::resolver network_config::resolver_ = resolve_blocking;
std::optional<bool> network_config::force_;

bool network_config::force_relay()
{
    orvcl::sys::scoped_guard guard(addr_lock_);
    // The first answer is kept, so a later change of the setting shows only after reset.
    if (!force_) {
        int value = 0;
        orvcl::sys::settings(s_section).GetIntValue("ForceRelay", value, 0);
        force_ = value != 0;
    }
    return *force_;
}

void network_config::init_port_rotation()
{
    const orvcl::sys::settings store(s_section);
    int preferred = s_default_port;
    store.GetIntValue("CsTurnPort", preferred, s_default_port);
    std::string ports;
    if (!store.GetStringValue("CsTurnPortStr", ports, nullptr) || ports.empty())
        ports = s_default_ports;

    const auto read_ports = [](const std::string& text) {
        std::vector<std::uint16_t> list;
        std::string token;
        for (int at = orvcl::get_token(token, text, 0, ", "); at >= 0; at = orvcl::get_token(token, text, at, ", ")) {
            // The token's leading digits; a port of 0 or past 65535 is no port.
            unsigned long value = 0;
            // The bound on value stops the loop long before an overflow: 70000 ends it and is
            // rejected below, while "80x" gives 80 and "abc" gives 0.
            for (std::size_t i = 0; i < token.size() && token[i] >= '0' && token[i] <= '9' && value <= 65535; ++i)
                value = value * 10 + static_cast<unsigned long>(token[i] - '0');
            if (value == 0 || value > 65535) {
                orvlog_error(s_log_module, __PRETTY_FUNCTION__, "Skipped relay port token %s", token.c_str());
                continue;
            }
            list.push_back(static_cast<std::uint16_t>(value));
            orvlog_status(s_log_module, __PRETTY_FUNCTION__, "Added relay port=%lu", value);
        }
        return list;
    };
    server_port_list_ = read_ports(ports);
    // A setting without one valid port must not leave the list empty, because current_port indexes
    // it unchecked.
    if (server_port_list_.empty())
        server_port_list_ = read_ports(s_default_ports);

    current_port_index_ = 0;
    saved_server_port_ = 0;
    // Compared as an int, so a stored value outside the port range matches nothing and the
    // rotation starts at index 0. With the default ports and 5050 stored, the index becomes 1.
    const auto found = std::find(server_port_list_.begin(), server_port_list_.end(), preferred);
    if (found != server_port_list_.end()) {
        saved_server_port_ = *found;
        current_port_index_ = static_cast<std::size_t>(found - server_port_list_.begin());
    }
}

std::uint16_t network_config::current_port()
{
    return server_port_list_[current_port_index_];
}

void network_config::get_ip_addresses(const std::string& host)
{
    const std::uint32_t now = orvcl::sys::interval_now();
    // A resolution is reused for the cache's time, also when every address it gave has failed
    // since: resolving again would only give the black-listed addresses back.
    if (last_resolve_interval_ && age(now, *last_resolve_interval_) <= s_cache_seconds * orvcl::sys::ticks_per_second()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "Using cached ip address %s",
                      active_ip_list_.empty() ? "NIL" : active_ip_list_.front().c_str());
        return;
    }
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "Resolving %s", host.c_str());
    // Expired entries must go before the new answer is filtered below, so that an address can
    // return with the first resolution after its time is up.
    std::erase_if(blacklisted_ip_map_, [now](const auto& entry) {
        return age(now, entry.second) > s_blacklist_seconds * orvcl::sys::ticks_per_second();
    });
    // The resolver runs with addr_lock_ held, so other users of this class wait until it returns.
    const auto addresses = resolver_(host);
    if (!addresses) {
        // Without a time the next call resolves again at once; addresses from an earlier answer
        // stay in use meanwhile.
        last_resolve_interval_.reset();
        return;
    }
    // A fresh answer replaces the list, so that an address never appears twice.
    active_ip_list_.clear();
    for (const auto& address : *addresses)
        if (!blacklisted_ip_map_.contains(address) &&
            std::find(active_ip_list_.begin(), active_ip_list_.end(), address) == active_ip_list_.end())
            active_ip_list_.push_back(address);
    last_resolve_interval_ = now;
}

bool network_config::get_relay_address(const std::string& host, std::string& address, std::uint16_t& port)
{
    orvcl::sys::scoped_guard guard(addr_lock_);
    if (!addr_initialized_) {
        init_port_rotation();
        addr_initialized_ = true;
    }
    get_ip_addresses(host);
    port = current_port();
    if (active_ip_list_.empty()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "%s", "iplist empty");
        address = host;
    } else {
        address = active_ip_list_.front();
    }
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "ip=%s, port=%d", address.c_str(), port);
    // An empty list without a resolution time means that the lookup failed, not the addresses, so
    // the host name is still worth trying.
    return !active_ip_list_.empty() || !last_resolve_interval_;
}

void network_config::rotate_relay_address(const std::string& address, std::uint16_t port)
{
    orvcl::sys::scoped_guard guard(addr_lock_);
    if (active_ip_list_.empty()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "%s", "active ip list is empty");
        return;
    }
    // With distinct ports, two services reporting the same failed pair advance the rotation once.
    // addr_initialized_ is tested first because current_port needs a filled list.
    if (!addr_initialized_ || current_port() != port || active_ip_list_.front() != address)
        return; // the rotation has moved past that address or port already
    // With ports 443, 5050, 80 and addresses A and B, failures from index 0 lead from A:443 to
    // A:5050, A:80 and then B:443, with A black-listed.
    if (++current_port_index_ < server_port_list_.size()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "index=%zu, ip=%s, port=%d", current_port_index_,
                      active_ip_list_.front().c_str(), current_port());
        return;
    }
    blacklisted_ip_map_.emplace(active_ip_list_.front(), orvcl::sys::interval_now());
    active_ip_list_.pop_front();
    current_port_index_ = 0;
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "index=%d, ip=%s, port=%d", 0,
                  active_ip_list_.empty() ? "NIL" : active_ip_list_.front().c_str(), current_port());
}

void network_config::save_relay_port(std::uint16_t port)
{
    orvcl::sys::scoped_guard guard(addr_lock_);
    // The settings are written only when the port changes. The running rotation keeps its index;
    // the stored port counts at the next init_port_rotation.
    if (port == saved_server_port_)
        return;
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "old registry port=%d; new registry port=%d", saved_server_port_,
                  port);
    saved_server_port_ = port;
    orvcl::sys::settings(s_section).SetIntValue("CsTurnPort", port);
}

void network_config::set_resolver(resolver replacement)
{
    orvcl::sys::scoped_guard guard(addr_lock_);
    resolver_ = replacement ? std::move(replacement) : resolver(resolve_blocking);
}

void network_config::reset()
{
    // resolver_ is left as it is; set_resolver with null restores it.
    orvcl::sys::scoped_guard guard(addr_lock_);
    addr_initialized_ = false;
    server_port_list_.clear();
    current_port_index_ = 0;
    saved_server_port_ = 0;
    active_ip_list_.clear();
    blacklisted_ip_map_.clear();
    last_resolve_interval_.reset();
    force_.reset();
}

} // namespace rm_network
