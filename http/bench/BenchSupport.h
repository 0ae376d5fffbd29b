#pragma once
// What the HTTP benchmarks share: the foundation started with its main run loop pumped on the
// benchmark's thread and bounded pumping; pairs are reported through testing/BenchPairs.h.

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"

#include <poll.h>

#include <chrono>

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

}  // namespace http_bench
