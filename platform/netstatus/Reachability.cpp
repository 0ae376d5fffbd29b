#include "platform/netstatus/Reachability.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::netstatus {
namespace {

// Whether the kernel has a route to the address.
bool hasRoute(addrinfo const& address)
{
    int const fd = ::socket(address.ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool const routed = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    ::close(fd);
    return routed;
}

// One lookup on a thread of its own, shared by the thread and the caller: whoever leaves last
// frees it, so that a caller who stops waiting leaves nothing behind.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool reachable = false;
};

} // namespace

bool isServerReachable(std::string const& host, std::chrono::milliseconds bound)
{
    if (host.empty())
        return false;
    auto const lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* addresses = nullptr;
        bool reachable = false;
        // The discard port: any port will do, nothing is sent.
        if (::getaddrinfo(host.c_str(), "9", &hints, &addresses) == 0) {
            for (addrinfo const* address = addresses; address && !reachable; address = address->ai_next)
                reachable = hasRoute(*address);
            ::freeaddrinfo(addresses);
        }
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->finished = true;
        lookup->reachable = reachable;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(lookup->lock);
    return lookup->done.wait_for(hold, bound, [&] { return lookup->finished; }) && lookup->reachable;
}

} // namespace platform::netstatus
