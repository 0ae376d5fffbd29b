/*
 * Answers both questions from the steady clock, with the remaining time passed through unchanged,
 * unless a replacement has been installed.
 */
#include "platform/vidbase/Clock.h"

#include <atomic>

#include "platform/vidbase/VidbaseTesting.h"

namespace vidbase {
namespace {

std::atomic<const testing::Clock*> g_clock{nullptr};

} // namespace

nanoseconds now()
{
    if (const testing::Clock* replacement = g_clock.load(std::memory_order_acquire))
        return replacement->now();
    return std::chrono::steady_clock::now().time_since_epoch();
}

nanoseconds wait_slice(nanoseconds remaining)
{
    if (const testing::Clock* replacement = g_clock.load(std::memory_order_acquire))
        return replacement->wait_slice(remaining);
    return remaining;
}

namespace testing {

// Only the pointer is kept, so the clock must outlive its installation; null brings back the
// steady clock.
void SetClock(const Clock* clock)
{
    g_clock.store(clock, std::memory_order_release);
}

nanoseconds Now()
{
    return vidbase::now();
}

} // namespace testing
} // namespace vidbase
