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

// Remembers each case's rate and, once both sides of a pair have run, prints ours beside the
// peer's with their ratio (of rates, ours over the peer's).
inline void report(std::string const& pair, bool ours, double rate, char const* unit = "req/s") {
    static std::map<std::string, std::pair<double, double>> rates;
    auto& both = rates[pair];
    (ours ? both.first : both.second) = rate;
    if (both.first > 0 && both.second > 0)
        std::printf("pair %s: ours %.0f %s, peer %.0f %s, ratio %.2f\n", pair.c_str(), both.first, unit, both.second,
                    unit, both.first / both.second);
}

}  // namespace http_bench
