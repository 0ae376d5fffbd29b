#include "flux/video/cpu_monitor.h"

#include <mutex>

#include "flux/video/fsm_events.h"
#include "orvcl/sys/time.h"
#include "orvlog/orvlog.h"

namespace flux_video {
namespace {

std::mutex g_source_lock;
std::function<cpu_monitor::usage_source()> g_make_source;

cpu_monitor::usage_source make_source()
{
    std::lock_guard hold(g_source_lock);
    if (g_make_source)
        return g_make_source();
    auto counters = std::make_shared<orvcl::sys::cpu_usage_monitor>();
    return [counters] { return counters->get_usage(); };
}

} // namespace

void cpu_monitor::set_usage_source_for_testing(std::function<usage_source()> make)
{
    std::lock_guard hold(g_source_lock);
    g_make_source = std::move(make);
}

cpu_monitor::cpu_monitor(orvcl::smx::event_queue& queue)
    : usage_(make_source()),
      sampling_(std::make_unique<orvcl::sf::event_timer<fsm::event::cpu_monitor_timer>>(
          queue, fsm::event::cpu_monitor_timer{}, period_ms, true)),
      cutoff_(std::make_unique<orvcl::sf::event_timer<fsm::event::cpu_monitor_cutoff_timer>>(
          queue, fsm::event::cpu_monitor_cutoff_timer{}, cutoff_ms))
{
}

cpu_monitor::~cpu_monitor()
{
    orvlog_status("flux_video", "~cpu_monitor", "%s", "enter");
    cutoff_.reset();
    sampling_.reset();
}

bool cpu_monitor::sample()
{
    int usage = 0;
    try {
        usage = usage_();
    } catch (const std::exception&) {
        sum_ = count_ = 0;
        orvlog_error("flux_video", "sample", "%s", "cpu usage failed");
        return true;
    }
    if (count_ == 0) {
        if (usage > threshold) {
            count_ = 1;
            sum_ = usage;
        }
        return true;
    }
    ++count_;
    sum_ += usage;
    if (count_ < window)
        return true;
    const int average = sum_ / count_;
    orvlog_status("flux_video", "sample", "cpu usage=[%d]", average);
    sum_ = count_ = 0;
    return average <= threshold;
}

} // namespace flux_video
