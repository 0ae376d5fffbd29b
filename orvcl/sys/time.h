#pragma once

#include <cstdint>
#include <string>

#include "orvcl/sys/clock.h"  // interval_now and ticks_per_second

namespace orvcl::sys {

// Suspends the calling thread for the milliseconds on the interval clock; 0 or less returns at once.
void sleep(int milliseconds);

// A calendar time in whole seconds.
struct utc_time {
    std::int32_t seconds = 0;

    void set_current();
    // The seconds as "hh:mm:ss"; hours are not limited to two digits, negative values give
    // negative fields.
    std::string format_duration() const;
};

// How busy the processors are, in percent, from the kernel's counters in /proc/stat (or another
// file of that form). The first reading covers the time since boot, each later one the time since
// the reading before.
class cpu_usage_monitor {
public:
    explicit cpu_usage_monitor(std::string stat_path = "/proc/stat");

    // 0 to 100; 0 when the counters cannot be read or have not moved.
    int get_usage();

private:
    std::string path_;
    std::uint64_t busy_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace orvcl::sys
