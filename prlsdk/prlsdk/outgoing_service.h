// The service of one call this side places (its queue, its context, the outgoing machine and a
// thread of its own or a host pump) and the session object that the SDK core holds for it.
#pragma once

#include <memory>

#include "prlsdk/prlsdk/outgoing_states.h"
#include "prlsdk/prlsdk/session.h"

namespace prlsdk::out {

// Over the outgoing context or a context derived from it.
template <class System>
class service_of : public session_service<System, fsm::start> {
public:
    explicit service_of(std::shared_ptr<service_create_info> info)
        : session_service<System, fsm::start>(info->thread_priority, info)
    {
    }
    // Over a signalling session made elsewhere.
    service_of(std::shared_ptr<service_create_info> info, tag_service_handle* signalling)
        : session_service<System, fsm::start>(info->thread_priority, info, signalling)
    {
    }
    // The machine's thread ends before the states and the context go.
    ~service_of() override { this->end_thread(); }

    // Queues the start request.
    void start() { this->get_queue().post(prlsdk::fsm::event::api::start{}); }
    // Queues the stop request and waits until the machine has ended; never on the call thread.
    void stop()
    {
        this->get_queue().post(prlsdk::fsm::event::api::stop{});
        this->wait_final(&this->get_system(), -1);
    }
};

using service = service_of<system>;
extern template class service_of<system>;

} // namespace prlsdk::out

namespace prlsdk {

template <>
struct session_traits<out::service> {
    static constexpr int type = session_outgoing;
    static bool is_pstn(out::service& s) { return s.get_system().is_pstn_call(); }
};

class outgoing_session : public session<out::service> {};

} // namespace prlsdk
