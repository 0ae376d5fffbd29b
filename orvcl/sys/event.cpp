/*
 * A wait and a set() meet on one flag under one mutex. A timed wait becomes a deadline on the
 * interval clock and then blocks in slices, rereading the clock after each, so a manual clock can
 * end it; an unlimited wait does not read the clock.
 */
#include "orvcl/sys/event.h"

#include "orvcl/sys/clock.h"

namespace orvcl::sys {

event::event(bool manual_reset, const char* name) : manual_reset_(manual_reset), name_(name ? name : "") {}

void event::set()
{
    {
        std::lock_guard lock(lock_);
        signalled_ = true;
        // Runs with lock_ held, so links must not form a cycle: a set() that came back here would
        // lock the same mutex twice.
        if (also_ != nullptr)
            also_->set();
    }
    if (manual_reset_)
        signalled_cv_.notify_all();
    else
        signalled_cv_.notify_one();
}

event* event::forward_to(event* also)
{
    std::lock_guard lock(lock_);
    event* const previous = also_;
    also_ = also;
    return previous;
}

void event::reset()
{
    std::lock_guard lock(lock_);
    signalled_ = false;
}

bool event::wait(int timeout_ms, bool)
{
    if (timeout_ms >= 0)
        return wait_until(interval_clock().now() + std::chrono::milliseconds(timeout_ms));
    std::unique_lock lock(lock_);
    signalled_cv_.wait(lock, [this] { return signalled_; });
    if (!manual_reset_)
        signalled_ = false;
    return true;
}

bool event::wait_until(std::chrono::nanoseconds deadline)
{
    const clock& time = interval_clock();
    std::unique_lock lock(lock_);
    // The flag is tested before the time, so a deadline already past still succeeds on a signalled
    // event.
    while (!signalled_) {
        const auto now = time.now();
        if (now >= deadline)
            return false;
        signalled_cv_.wait_for(lock, time.wait_slice(deadline - now));
    }
    if (!manual_reset_)
        signalled_ = false;
    return true;
}

} // namespace orvcl::sys
