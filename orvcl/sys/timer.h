#pragma once

#include <memory>

#include "orvcl/generic_handle.h"
#include "orvcl/sys/clock.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/thread.h"

namespace orvcl::sys {

// Calls back one period after construction, once or every period (the next period starts when
// the callback returns). A negative period never fires. An exception that leaves the callback is
// logged. Every timer of the process is called back on one thread, in the order they fall due, so
// that a timer costs no thread of its own: callbacks must be short and must not wait for another
// timer. Destroying the timer cancels a pending call and waits for a running one; after the
// destructor no call happens. The callback may destroy its own timer (or another); the destructor
// then does not wait.
class timer : public generic_handle {
public:
    using callback = void (*)(void* argument);

    timer(int period_ms, callback call, void* argument, bool repeat);
    ~timer() override;
    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

    struct entry; // the timer's place in the schedule, shared with the calling thread

private:
    std::shared_ptr<entry> entry_;
};

} // namespace orvcl::sys
