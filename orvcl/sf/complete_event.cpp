/*
 * Lets only the first completion through, storing its result before setting the event, so a waiter
 * woken by it reads that result.
 */
#include "orvcl/sf/complete_event.h"

#include "orvcl/sf/service.h"

namespace orvcl::sf {

void complete_event::complete(bool result)
{
    if (completed_.exchange(true, std::memory_order_acq_rel))
        return;
    result_.store(result, std::memory_order_release);
    event_.set();
}

bool complete_event::wait(service& owner, int timeout_ms)
{
    return owner.wait_for(event_, timeout_ms);
}

} // namespace orvcl::sf
