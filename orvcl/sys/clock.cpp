#include "orvcl/sys/clock.h"

namespace orvcl::sys {
namespace {

class monotonic_clock final : public clock {
public:
    duration now() const override
    {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
    duration wait_slice(duration remaining) const override { return remaining; }
};

// Never destroyed: threads that outlive main (a timer's alarm thread, a lookup) may still read the
// clock while the process exits.
clock& monotonic()
{
    static clock* const instance = new monotonic_clock;
    return *instance;
}

// A replacement installed by a test; none means the monotonic clock.
std::atomic<clock*> g_clock{nullptr};

} // namespace

clock& interval_clock()
{
    clock* const replacement = g_clock.load(std::memory_order_acquire);
    return replacement ? *replacement : monotonic();
}

std::uint32_t interval_now()
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(interval_clock().now());
    return static_cast<std::uint32_t>(now.count());
}

void set_interval_clock(clock* replacement)
{
    g_clock.store(replacement, std::memory_order_release);
}

} // namespace orvcl::sys
