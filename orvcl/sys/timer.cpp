#include "orvcl/sys/timer.h"

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"

namespace orvcl::sys {

timer::timer(int period_ms, callback call, void* argument, bool repeat)
    : thread_(std::make_unique<thread_functor>(
          [=, cancelled = cancelled_] { run(*cancelled, period_ms, call, argument, repeat); }, 1))
{
}

timer::~timer()
{
    cancelled_->set();
    thread_.reset();
}

void timer::run(event& cancelled, int period_ms, callback call, void* argument, bool repeat)
{
    // A negative period waits without limit: only the timer's end wakes it.
    const int wait = period_ms < 0 ? -1 : period_ms;
    while (!cancelled.wait(wait)) {
        try {
            call(argument);
        } catch (const std::exception& e) {
            orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "timer callback failed: %s", e.what());
        } catch (...) {
            orvlog_error(get_service_name(), __PRETTY_FUNCTION__, "timer callback failed: unknown exception");
        }
        if (!repeat)
            break;
    }
}

} // namespace orvcl::sys
