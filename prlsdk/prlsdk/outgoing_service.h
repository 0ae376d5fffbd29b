// The service of one call this side places (its queue, its context, the outgoing machine and a
// thread of its own or a host pump) and the session object that the SDK core holds for it.
#pragma once

#include <memory>

#include "prlsdk/prlsdk/outgoing_states.h"
#include "prlsdk/prlsdk/session.h"

namespace prlsdk::out {

class service : public session_service<system, fsm::start> {
public:
    explicit service(std::shared_ptr<service_create_info> info);
    // Over a signalling session made elsewhere.
    service(std::shared_ptr<service_create_info> info, tag_service_handle* signalling);
    ~service() override;

    // Queues the start request.
    void start();
    // Queues the stop request and waits until the machine has ended; never on the call thread.
    void stop();
};

} // namespace prlsdk::out

namespace prlsdk {

template <>
struct session_traits<out::service> {
    static constexpr int type = session_outgoing;
    static bool is_pstn(out::service& s) { return s.get_system().is_pstn_call(); }
};

class outgoing_session : public session<out::service> {};

} // namespace prlsdk
