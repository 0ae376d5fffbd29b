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

monotonic_clock g_monotonic;
std::atomic<clock*> g_clock{&g_monotonic};

} // namespace

clock& interval_clock()
{
    return *g_clock.load(std::memory_order_acquire);
}

void set_interval_clock(clock* replacement)
{
    g_clock.store(replacement ? replacement : &g_monotonic, std::memory_order_release);
}

} // namespace orvcl::sys
