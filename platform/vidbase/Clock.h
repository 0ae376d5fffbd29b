#pragma once

#include <chrono>

namespace vidbase {

using nanoseconds = std::chrono::nanoseconds;
constexpr nanoseconds forever = nanoseconds::max();

// The engine's clock: the monotonic clock unless a test installed another.
nanoseconds now();
// How long a waiter with `remaining` time left may block before it reads now() again.
nanoseconds wait_slice(nanoseconds remaining);

} // namespace vidbase
