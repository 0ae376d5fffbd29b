#pragma once

#include <memory>

#include "orvcl/generic_handle.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/thread.h"

namespace orvcl::sys {

// Calls back on a thread of its own after a delay, once or repeatedly. Destroying the timer
// cancels a pending call and waits for a running one; after the destructor no call happens.
// The callback may destroy its own timer; the destructor then does not wait for that call.
class timer : public generic_handle {
public:
    using callback = void (*)(void* argument);

    timer(int delay_ms, callback call, void* argument, bool repeat);
    ~timer() override;

private:
    static void run(event& cancelled, int delay_ms, callback call, void* argument, bool repeat);

    // Shared with the timer's thread, which may outlive the timer when the callback destroys it.
    std::shared_ptr<event> cancelled_ = std::make_shared<event>(false, "timer");
    std::unique_ptr<thread_functor> thread_;
};

} // namespace orvcl::sys
