#pragma once

#include "orvcl/smx/event_queue.h"
#include "orvcl/sys/timer.h"

namespace orvcl::sf {

class event_timer_base {
public:
    virtual ~event_timer_base() = default;
};

// Posts a copy of an event to the back of a queue one period (milliseconds) after construction,
// and with repeat every period after that. Destroying the timer stops it: nothing is posted after.
template <class E>
class event_timer final : public event_timer_base {
public:
    event_timer(smx::event_queue& queue, const E& event, int period_ms, bool repeat = false)
        : queue_(queue), event_(event), timer_(period_ms, &event_timer::expire, this, repeat)
    {
    }

private:
    static void expire(void* self)
    {
        auto& timer = *static_cast<event_timer*>(self);
        timer.queue_.post(timer.event_);
    }

    smx::event_queue& queue_;
    E event_;
    sys::timer timer_; // last: stopped before the parts it uses are gone
};

} // namespace orvcl::sf
