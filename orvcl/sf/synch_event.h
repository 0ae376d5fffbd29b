#pragma once
// The completion that a synchronous request carries: copies share one complete_event, so the
// poster waits on what the service's handler completes.

#include <memory>

#include "orvcl/sf/complete_event.h"

namespace orvcl::sf {

class synch_event {
public:
    synch_event() : completion_(std::make_shared<complete_event>()) {}

    void complete(bool result) const { completion_->complete(result); }
    // Waits as complete_event::wait does (pumping a service without a thread of its own); the
    // completion's result, false when it did not come in time.
    bool wait(service& owner, int timeout_ms) const { return completion_->wait(owner, timeout_ms) && completion_->result(); }
    const std::shared_ptr<complete_event>& completion() const { return completion_; }

private:
    std::shared_ptr<complete_event> completion_;
};

// An event that carries a shared payload and the completion of its request.
template <class E>
struct synch_event_ptr {
    std::shared_ptr<E> data;
    synch_event done;
};

} // namespace orvcl::sf
