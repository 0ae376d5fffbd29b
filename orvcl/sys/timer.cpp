#include "orvcl/sys/timer.h"

#include "orvcl/exception.h"
#include "orvcl/sys/clock.h"
#include "orvlog/orvlog.h"

namespace orvcl::sys {

timer::timer(int period_ms, callback call, void* argument, bool repeat)
{
    // The first period counts from now, not from when the timer's thread gets to run.
    const auto first = interval_clock().now() + std::chrono::milliseconds(period_ms);
    thread_ = std::make_unique<thread_functor>(
        [=, cancelled = cancelled_] { run(*cancelled, first, period_ms, call, argument, repeat); }, 1);
}

timer::~timer()
{
    cancelled_->set();
    thread_.reset();
}

void timer::run(event& cancelled, clock::duration first, int period_ms, callback call, void* argument, bool repeat)
{
    // A negative period waits without limit: only the timer's end wakes it.
    for (bool due = period_ms < 0 ? !cancelled.wait() : !cancelled.wait_until(first); due;
         due = !cancelled.wait(period_ms)) {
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
