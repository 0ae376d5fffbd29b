#pragma once
// Pumps the main run loop on the calling thread, for tests and fuzz targets whose objects report
// through it; every wait is bounded.

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/hostrunloop/HostRunLoop.h"

namespace net_test {

using namespace std::chrono_literals;
inline constexpr auto bound = 5s;

// Pumps the main run loop on this thread until the condition holds or the bound has passed.
template <class Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds limit = bound)
{
    auto loop = HostRunLoop::current();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
        loop->dispatch();
    }
    return true;
}

}  // namespace net_test
