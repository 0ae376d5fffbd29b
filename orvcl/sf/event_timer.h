#pragma once

#include "orvcl/smx/event_queue.h"
#include "orvcl/sys/timer.h"

namespace orvcl::sf {

class event_timer_base {
public:
    virtual ~event_timer_base() = default;
};

// Posts a copy of an event to a queue once, after a delay in milliseconds. Destroying the timer
// before then posts nothing.
template <class E>
class event_timer final : public event_timer_base {
public:
    event_timer(smx::event_queue& queue, const E& event, int delay_ms)
        : queue_(queue), event_(event), timer_(delay_ms, &event_timer::expire, this, false)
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
