#pragma once
// Timers, delayed performs and bounded waits of the main thread, on the interval clock that the
// foundation reads (orvcl::sys::interval_clock()), so that tests run them on a manual clock.
//
// Times are durations of that clock: a fire date is a reading of now() plus a delay.

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "orvcl/sys/clock.h"

namespace appframe {

using Duration = orvcl::sys::clock::duration;
using namespace std::chrono_literals;

// The interval clock's reading.
Duration clockNow();

// A timer of the main run loop, which keeps it until it is invalidated (a one-shot timer is
// invalidated once it has fired). Fire dates that were missed are not made up for: a repeating
// timer that is late fires once and moves on to its next date after now.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Action = std::function<void(Timer&)>;

    // Schedules on the main run loop; call on the main thread. A repeating interval is at least
    // 0.1 ms.
    static std::shared_ptr<Timer> scheduled(Duration interval, bool repeats, Action action);

    void invalidate();
    bool isValid() const { return m_valid; }
    Duration fireDate() const { return m_fireDate; }
    // Moves the next firing; ignored once invalid.
    void setFireDate(Duration date);
    Duration interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    // Runs the action now; a one-shot timer is invalidated by it, a repeating one keeps its date.
    void fire();

    Timer(Duration interval, bool repeats, Action action);

private:
    friend class TimerQueue;
    Duration const m_interval;
    bool const m_repeats;
    Action m_action;
    Duration m_fireDate{};
    bool m_valid = true;
    std::multimap<Duration, std::shared_ptr<Timer>>::iterator m_position;
    bool m_queued = false;
};

// Runs the work on the main thread once the delay has passed, unless cancelled first. The target
// and the selector name the request for cancelPreviousPerformRequests; the target is not retained.
void performAfterDelay(void const* target, QString const& selector, Duration delay, std::function<void()> work);
// Cancels the target's pending requests of that selector, or all of them for an empty selector.
void cancelPreviousPerformRequests(void const* target, QString const& selector = {});

// Hands the memory freed by a burst of work (a large friend list coming in, say) back to the
// system 15 s after the last call, once the work is over: the allocator otherwise keeps the free
// pages that lie among live blocks.
void releaseFreedMemorySoon();

namespace RunLoop {

// Lets the main thread's host run loop (platform/hostrunloop), to which the foundation's main run
// loop attaches, be dispatched by Qt's event loop. Call once on the main thread at start.
void attachHostRunLoop();

// One pass of the main loop for the synchronous waits of the application: handles the events and
// due timers at hand, else waits for the next one, but not beyond the deadline (a reading of the
// interval clock). True when something was handled, false when the deadline came first.
bool runOnce(Duration deadline);

// Fires the timers due at the clock's present reading; the number fired.
int fireDueTimers();
// The earliest fire date of the scheduled timers, or `fallback` when it is earlier or none is.
Duration nextTimerDate(Duration fallback);

} // namespace RunLoop

} // namespace appframe
