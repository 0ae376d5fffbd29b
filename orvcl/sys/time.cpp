/*
 * Sleeping, wall-clock seconds and processor load. The load is a difference between two calls on
 * the same monitor, which keeps the counters of the last reading, so the interval between calls is
 * the period measured.
 */
#include "orvcl/sys/time.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include "orvcl/sys/clock.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/text.h"

namespace orvcl::sys {

void sleep(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // Nothing else can reach this event, so the wait ends by time-out alone, and on the interval
    // clock: a manual clock governs sleeps too.
    event never_set;
    never_set.wait(milliseconds);
}

void utc_time::set_current()
{
    seconds = static_cast<std::int32_t>(std::time(nullptr));
}

std::string utc_time::format_duration() const
{
    const std::int32_t s = seconds;
    // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 3725 - 3720 = 5 seconds: "01:02:05".
    const std::int32_t hours = s / 3600;
    const std::int32_t minutes = s / 60 - hours * 60;
    const std::int32_t rest = s - (s / 60) * 60;
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, rest);
    return text;
}

cpu_usage_monitor::cpu_usage_monitor(std::string stat_path) : path_(std::move(stat_path)) {}

int cpu_usage_monitor::get_usage()
{
    // The first line: "cpu  user nice system idle iowait irq softirq steal ...", in clock ticks.
    std::ifstream in(path_);
    std::string line;
    if (!std::getline(in, line) || line.compare(0, 4, "cpu ") != 0)
        return 0;
    std::istringstream fields(line.substr(4));
    std::uint64_t total = 0, idle = 0, value = 0;
    for (int i = 0; i < 8 && fields >> value; ++i) {
        total += value;
        if (i == 3 || i == 4) // idle and waiting for I/O
            idle += value;
    }
    const std::uint64_t busy = total - idle;
    if (total < total_ || busy < busy_) { // the counters went back: start again from here
        busy_ = busy;
        total_ = total;
        return 0;
    }
    // No ticks have passed since the last reading; the division below would be by zero.
    if (total == total_)
        return 0;
    // If busy grew by 30 ticks while total grew by 200, the result is 3000 / 200 = 15.
    const std::uint64_t percent = (busy - busy_) * 100 / (total - total_);
    busy_ = busy;
    total_ = total;
    return static_cast<int>(percent > 100 ? 100 : percent);
}

} // namespace orvcl::sys
