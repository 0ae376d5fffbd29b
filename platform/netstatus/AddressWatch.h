#pragma once
// The machine's interfaces with their addresses and link kind, the default route, and a watch
// that reports the interfaces whose addresses changed. The watch stands on the foundation's
// interface watcher (rtnetlink): it reports when the system reports a change of the IPv4
// addresses, with the default route as it is then.

#include <functional>
#include <string>
#include <vector>

#include "nyx/Common/NyxSharedPtr.h"

namespace platform::netstatus {

struct NetworkInterface {
    std::string name;
    // "loopback", "ether", "tun", "tap", "wireguard", "ppp", or the kernel's device type.
    std::string kind;
    bool isVPN = false;  // tun, tap, wireguard and ppp links
    std::vector<std::string> addresses;  // IPv4 and IPv6, numeric, sorted

    bool operator==(NetworkInterface const&) const = default;
};

struct NetworkState {
    std::vector<NetworkInterface> interfaces;  // sorted by name; only interfaces that are up
    std::string defaultRouteInterface;  // empty without an IPv4 default route
    std::string defaultGateway;  // dotted; empty for a route without a gateway

    NetworkInterface const* find(std::string const& name) const;
    // Interfaces that appeared, went or whose addresses or kind changed since `before`; a gone
    // interface is reported with no addresses.
    std::vector<NetworkInterface> changedSince(NetworkState const& before) const;
};

NetworkState currentNetworkState();

// Reports on the foundation run loop it was made on (the main run loop, or a named run loop's
// thread) until it is destroyed there. Needs the foundation started.
class AddressWatch {
public:
    using Callback = std::function<void(std::vector<NetworkInterface> const& changed, NetworkState const& now)>;

    explicit AddressWatch(Callback callback);
    ~AddressWatch();
    AddressWatch(AddressWatch const&) = delete;
    AddressWatch& operator=(AddressWatch const&) = delete;

    // False when the foundation has no interface watcher (not started).
    bool isWatching() const;

private:
    class Listener;
    NyxSharedPtr<Listener> m_listener;
};

} // namespace platform::netstatus
