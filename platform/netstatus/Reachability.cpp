#include "platform/netstatus/Reachability.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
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

// One asynchronous lookup: the request and everything it points to, freed together.
struct Lookup {
    explicit Lookup(std::string name) : host(std::move(name))
    {
        hints.ai_socktype = SOCK_DGRAM;
        request.ar_name = host.c_str();
        request.ar_service = "9";  // the discard port: any port will do, nothing is sent
        request.ar_request = &hints;
    }
    ~Lookup()
    {
        if (request.ar_result)
            ::freeaddrinfo(request.ar_result);
    }
    Lookup(Lookup const&) = delete;
    Lookup& operator=(Lookup const&) = delete;

    std::string host;
    addrinfo hints{};
    gaicb request{};
};

} // namespace

bool isServerReachable(std::string const& host, std::chrono::milliseconds bound)
{
    if (host.empty())
        return false;
    // The resolver runs on glibc's own thread, so that the bound holds however slow it is. A
    // lookup still running at the deadline is left to a thread that frees it when it ends.
    auto lookup = std::make_unique<Lookup>(host);
    gaicb* requests[] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0)
        return false;
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
        auto const left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            if (::gai_cancel(&lookup->request) != EAI_CANCELED)
                std::thread([pending = lookup.release()] {
                    gaicb* const waiting[] = {&pending->request};
                    while (::gai_error(&pending->request) == EAI_INPROGRESS)
                        ::gai_suspend(waiting, 1, nullptr);
                    delete pending;
                }).detach();
            return false;
        }
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timespec const wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        ::gai_suspend(requests, 1, &wait);
    }
    if (::gai_error(&lookup->request) != 0)
        return false;
    for (addrinfo const* address = lookup->request.ar_result; address; address = address->ai_next)
        if (hasRoute(*address))
            return true;
    return false;
}

} // namespace platform::netstatus
