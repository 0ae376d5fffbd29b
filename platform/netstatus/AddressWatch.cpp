/*
 * Builds a snapshot of the interfaces that are up from three kernel sources: getifaddrs() for
 * flags and addresses, an rtnetlink dump for link kinds, and /proc/net/route for the default
 * route. AddressWatch registers a Listener with the foundation's watcher. On an interface event
 * the Listener takes a new snapshot, compares it with the one it kept and calls back with the
 * differences. The event is only a trigger, so one that changes nothing in the snapshot causes no
 * report.
 */
#include "platform/netstatus/AddressWatch.h"

// net/if.h before the kernel's headers, which then leave its definitions alone.
#include <net/if.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "nyx/Events/NyxEventListener.h"
#include "nyx/Network/NyxNetworkInterfaceWatcher.h"

namespace platform::netstatus {
namespace {

// RTA_NEXT also lowers length by the size of the attribute it leaves, and RTA_OK ends the walk
// when what remains cannot hold a whole attribute.
template <class Visit>
void forEachAttribute(rtattr const* attribute, int length, Visit&& visit)
{
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length))
        visit(*attribute);
}

std::string textOf(rtattr const& attribute)
{
    auto const* text = static_cast<char const*>(RTA_DATA(&attribute));
    // The payload normally includes a closing NUL, which must not end up in the string; the bound
    // holds if there is none.
    return std::string(text, ::strnlen(text, RTA_PAYLOAD(&attribute)));
}

rtattr const* nested(rtattr const& attribute) { return static_cast<rtattr const*>(RTA_DATA(&attribute)); }
int nestedLength(rtattr const& attribute) { return static_cast<int>(RTA_PAYLOAD(&attribute)); }

// One link of a dump: its name and kind, the driver's kind where the link names one (tun and tap
// told apart by their flags), else its hardware type.
std::pair<std::string, std::string> nameAndKind(nlmsghdr const& message)
{
    auto const* link = static_cast<ifinfomsg const*>(NLMSG_DATA(&message));
    std::string name, kind;
    int tunType = 0;
    forEachAttribute(IFLA_RTA(link), static_cast<int>(IFLA_PAYLOAD(&message)), [&](rtattr const& attribute) {
        if (attribute.rta_type == IFLA_IFNAME)
            name = textOf(attribute);
        if (attribute.rta_type != IFLA_LINKINFO)
            return;
        // The kind lies two levels down and the tun type three: IFLA_LINKINFO holds IFLA_INFO_KIND
        // and IFLA_INFO_DATA, and the latter holds the driver's own attributes.
        forEachAttribute(nested(attribute), nestedLength(attribute), [&](rtattr const& info) {
            if (info.rta_type == IFLA_INFO_KIND)
                kind = textOf(info);
            if (info.rta_type == IFLA_INFO_DATA)
                forEachAttribute(nested(info), nestedLength(info), [&](rtattr const& data) {
                    // Attribute numbers inside IFLA_INFO_DATA belong to the driver, so another
                    // kind of link may set tunType with an unrelated value. That does no harm, as
                    // it is read only when the kind is "tun".
                    if (data.rta_type == IFLA_TUN_TYPE && RTA_PAYLOAD(&data) >= 1)
                        tunType = *static_cast<unsigned char const*>(RTA_DATA(&data));
                });
        });
    });
    // Decided after the walk, so the order of the attributes does not matter. A link without a
    // driver kind, such as a plain network card, falls through to its hardware type; a type not
    // listed here is given as its number.
    if (kind == "tun")
        kind = tunType == IFF_TAP ? "tap" : "tun";
    else if (kind.empty())
        kind = link->ifi_type == ARPHRD_LOOPBACK ? "loopback"
               : link->ifi_type == ARPHRD_PPP    ? "ppp"
               : link->ifi_type == ARPHRD_ETHER  ? "ether"
                                                 : std::to_string(link->ifi_type);
    return {name, kind};
}

// The kind of every link, by name, from an rtnetlink dump of the links: the process's network
// namespace, which sysfs need not show.
std::map<std::string, std::string> linkKinds()
{
    std::map<std::string, std::string> kinds;
    int const fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return kinds;
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.link.ifi_family = AF_UNSPEC;
    // A failed or short send starts the loop as done, so recv() is not left waiting for an answer
    // that will not come.
    bool done = ::send(fd, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request);
    alignas(nlmsghdr) char buffer[32768];
    while (!done) {
        // The kernel spreads a dump over several datagrams with several messages in each, so
        // reading goes on until NLMSG_DONE. An error or an empty read ends it early, and the links
        // gathered so far are returned.
        ssize_t const size = ::recv(fd, buffer, sizeof buffer, 0);
        int left = static_cast<int>(size);
        done = size <= 0;
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); !done && NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            done = message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR;
            if (message->nlmsg_type == RTM_NEWLINK)
                if (auto [name, kind] = nameAndKind(*message); !name.empty())
                    kinds[name] = kind;
        }
    }
    ::close(fd);
    return kinds;
}

bool isVPNKind(std::string const& kind)
{
    return kind == "tun" || kind == "tap" || kind == "wireguard" || kind == "ppp";
}

// The address must be IPv4 or IPv6, which the caller checks first: whatever is not AF_INET is read
// as a sockaddr_in6.
std::string numeric(sockaddr const* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    void const* bytes = address->sa_family == AF_INET
                            ? static_cast<void const*>(&reinterpret_cast<sockaddr_in const*>(address)->sin_addr)
                            : static_cast<void const*>(&reinterpret_cast<sockaddr_in6 const*>(address)->sin6_addr);
    return ::inet_ntop(address->sa_family, bytes, text, sizeof text) ? text : "";
}

// The first IPv4 default route of /proc/net/route that is up: its interface and gateway.
void readDefaultRoute(NetworkState& state)
{
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the heading
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
            continue;
        // The mask is checked too, because a /1 route that starts at zero has the same destination
        // as the default route. The flags are hexadecimal and bit 1 means up, so "0003" passes.
        if (destination != "00000000" || mask != "00000000" || !(std::stoul(flags, nullptr, 16) & 1))
            continue;
        state.defaultRouteInterface = name;
        // The file prints the address as a number in the machine's own byte order, so the parsed
        // value is already laid out as in_addr needs it. On a little-endian machine "0102000A"
        // lies in memory as 0A 00 02 01.
        in_addr address{static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16))};
        if (address.s_addr != 0) {
            char text[INET_ADDRSTRLEN] = {};
            state.defaultGateway = ::inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
        }
        return;
    }
}

} // namespace

// The pointer leads into the interfaces vector and is valid only until that vector changes.
NetworkInterface const* NetworkState::find(std::string const& name) const
{
    for (auto const& interface : interfaces)
        if (interface.name == name)
            return &interface;
    return nullptr;
}

// If eth0 and tun0 were up before, and now eth0 has a new address and wlan0 is up, the result is
// eth0, wlan0 and then tun0 without addresses.
std::vector<NetworkInterface> NetworkState::changedSince(NetworkState const& before) const
{
    std::vector<NetworkInterface> changed;
    for (auto const& interface : interfaces) {
        NetworkInterface const* earlier = before.find(interface.name);
        if (!earlier || !(*earlier == interface))
            changed.push_back(interface);
    }
    for (auto const& interface : before.interfaces)
        if (!find(interface.name))
            changed.push_back({interface.name, interface.kind, interface.isVPN, {}});
    return changed;
}

NetworkState currentNetworkState()
{
    NetworkState state;
    std::map<std::string, NetworkInterface> byName;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        // The list has an entry per address, so several entries can share a name and meet in
        // byName, which also sorts them by name. An interface that is up without an IP address is
        // kept with an empty list; one that is down is left out and so counts as gone.
        for (ifaddrs const* entry = list; entry; entry = entry->ifa_next) {
            if (!(entry->ifa_flags & IFF_UP))
                continue;
            NetworkInterface& interface = byName[entry->ifa_name];
            interface.name = entry->ifa_name;
            if (entry->ifa_addr && (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
                interface.addresses.push_back(numeric(entry->ifa_addr));
        }
        ::freeifaddrs(list);
    }
    std::map<std::string, std::string> const kinds = linkKinds();
    for (auto& [name, interface] : byName) {
        auto const kind = kinds.find(name);
        // The addresses and the kinds are read one after the other, so a link that changes in
        // between may have no kind.
        interface.kind = kind == kinds.end() ? "unknown" : kind->second;
        interface.isVPN = isVPNKind(interface.kind);
        // The comparison of two snapshots depends on the order of the addresses, so a mere
        // reordering by the system must not look like a change.
        std::sort(interface.addresses.begin(), interface.addresses.end());
        state.interfaces.push_back(std::move(interface));
    }
    readDefaultRoute(state);
    return state;
}

// Registered with the foundation's watcher; its events arrive on the run loop it was made on.
class AddressWatch::Listener : public virtual NyxEventListener {
public:
    // The snapshot taken here is the baseline, so the first event reports only what changed since
    // the watch was made.
    explicit Listener(Callback callback) : m_callback(std::move(callback)), m_state(currentNetworkState()) {}

    void processEvent(NyxSharedPtr<NyxEvent> event) override
    {
        if (event->eventCode() != NyxNetworkInterfaceWatcher::InterfaceChangedEvent)
            return;
        NetworkState now = currentNetworkState();
        std::vector<NetworkInterface> const changed = now.changedSince(m_state);
        // changedSince() looks at interfaces alone. If only the route moved, the callback runs
        // with an empty list of changes.
        bool const routeMoved = now.defaultRouteInterface != m_state.defaultRouteInterface ||
                                now.defaultGateway != m_state.defaultGateway;
        // Moved only after both comparisons are done, and before the callback, which is handed the
        // stored state.
        m_state = std::move(now);
        if (!changed.empty() || routeMoved)
            m_callback(changed, m_state);
    }

private:
    Callback m_callback;
    NetworkState m_state;
};

AddressWatch::AddressWatch(Callback callback) : m_listener(new Listener(std::move(callback)))
{
    if (auto watcher = NyxNetworkInterfaceWatcher::get())
        watcher->add(NyxWeakPtr<NyxEventListener>(m_listener.get()));
}

AddressWatch::~AddressWatch()
{
    // The watcher is fetched again because it may be null by now, in which case there is nothing
    // to leave.
    if (auto watcher = NyxNetworkInterfaceWatcher::get())
        watcher->remove(NyxWeakPtr<NyxEventListener>(m_listener.get()));
}

bool AddressWatch::isWatching() const { return bool(NyxNetworkInterfaceWatcher::get()); }

} // namespace platform::netstatus
