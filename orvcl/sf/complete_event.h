#pragma once

#include <atomic>

#include "orvcl/sys/event.h"

namespace orvcl::sf {

class service;

// The completion of a synchronous request, shared by the poster and the posted event.
// The first completion counts; later ones change nothing.
class complete_event {
public:
    void complete(bool result);
    bool completed() const { return completed_.load(std::memory_order_acquire); }
    bool result() const { return result_.load(std::memory_order_acquire); }

    // Waits up to timeout_ms (-1: no limit) for the completion; with a pumped service the wait
    // runs the service's machine. True when the request was completed in time.
    bool wait(service& owner, int timeout_ms);

private:
    std::atomic<bool> completed_{false};
    std::atomic<bool> result_{false};
    sys::event event_{false, "complete"};
};

} // namespace orvcl::sf
