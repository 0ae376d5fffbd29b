// Watches the processor load for the first two minutes of a pipeline: a reading above 95 percent
// opens a window of 31 readings, and a window whose integer average is above 95 asks the
// pipeline to step its picture down. Its two timers only post events to the pipeline's queue;
// sampling runs on the pipeline's thread.
#pragma once

#include <functional>
#include <memory>

#include "orvcl/sf/event_timer.h"

namespace flux_video {

class cpu_monitor {
public:
    // Processor usage in percent; may throw when it cannot be read.
    using usage_source = std::function<int()>;

    static constexpr int period_ms = 100;
    static constexpr int cutoff_ms = 120000;
    static constexpr int threshold = 95;
    static constexpr int window = 31;

    // Starts both timers on the queue; the usage comes from the processor counters unless a
    // test replaced the source.
    explicit cpu_monitor(orvcl::smx::event_queue& queue);
    ~cpu_monitor();
    cpu_monitor(const cpu_monitor&) = delete;
    cpu_monitor& operator=(const cpu_monitor&) = delete;

    // Takes one reading: false when a window has just closed with an average above the threshold.
    bool sample();

    // The source of the monitors made from now on; an empty function restores the counters.
    static void set_usage_source_for_testing(std::function<usage_source()> make);

private:
    int sum_ = 0;
    int count_ = 0;
    usage_source usage_;
    std::unique_ptr<orvcl::sf::event_timer_base> sampling_;
    std::unique_ptr<orvcl::sf::event_timer_base> cutoff_;
};

} // namespace flux_video
