#pragma once
// What the HTTP benchmarks share: the foundation started with its main run loop pumped on the
// benchmark's thread, bounded pumping, and a line that compares two rates.

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace http_bench {

inline void startFoundation() {
    static bool const started = [] {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
        return true;
    }();
    (void)started;
}

// Pumps the main run loop until the condition holds or the bound has passed.
template <class Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto const loop = HostRunLoop::current();
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 5);
        loop->dispatch();
    }
    return true;
}

// Remembers each case's requests per second and, once both sides of a case have run, prints
// ours beside the peer's with their ratio.
inline void report(std::string const& name, double rate) {
    static std::map<std::string, double> rates;
    rates[name] = rate;
    std::string const base = name.substr(0, name.rfind('/'));
    auto const ours = rates.find(base + "/ours");
    auto const peer = rates.find(base + "/peer");
    if (ours != rates.end() && peer != rates.end() && peer->second > 0)
        std::printf("%s: ours %.0f req/s, peer %.0f req/s, ratio %.2f\n", base.c_str(), ours->second, peer->second,
                    ours->second / peer->second);
}

}  // namespace http_bench
