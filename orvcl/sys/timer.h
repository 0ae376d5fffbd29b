#pragma once

#include <memory>

#include "orvcl/sys/event.h"
#include "orvcl/sys/thread.h"

namespace orvcl::sys {

// Calls back on a thread of its own after a delay, once or repeatedly. Destroying the timer
// cancels a pending call and waits for a running one; after the destructor no call happens.
class timer {
public:
    using callback = void (*)(void* argument);

    timer(int delay_ms, callback call, void* argument, bool repeat);
    ~timer();
    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

private:
    void run(int delay_ms, callback call, void* argument, bool repeat);

    event cancelled_{false, "timer"};
    std::unique_ptr<thread_functor> thread_;
};

} // namespace orvcl::sys
