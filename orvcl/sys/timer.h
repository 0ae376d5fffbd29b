#pragma once

#include <memory>

#include "orvcl/generic_handle.h"
#include "orvcl/sys/clock.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/thread.h"

namespace orvcl::sys {

// Calls back on a thread of its own one period after construction, once or every period (the
// next period starts when the callback returns). A negative period never fires. An exception that
// leaves the callback is logged. Destroying the timer cancels a pending call and waits for a
// running one; after the destructor no call happens. The callback may destroy its own timer; the
// destructor then does not wait for that call.
class timer : public generic_handle {
public:
    using callback = void (*)(void* argument);

    timer(int period_ms, callback call, void* argument, bool repeat);
    ~timer() override;
    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

private:
    static void run(event& cancelled, clock::duration first, int period_ms, callback call, void* argument, bool repeat);

    // Shared with the timer's thread, which may outlive the timer when the callback destroys it.
    std::shared_ptr<event> cancelled_ = std::make_shared<event>(false, "timer");
    std::unique_ptr<thread_functor> thread_;
};

} // namespace orvcl::sys
