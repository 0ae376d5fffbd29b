// The service of one call that reaches this side (its queue, its context, the incoming machine
// and a thread of its own or a host pump) and the session object that the SDK core or a
// conference's mixer holds for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/incoming_states.h"
#include "prlsdk/prlsdk/session.h"

namespace prlsdk::in {

// Over the incoming context or a context derived from it.
template <class System>
class service_of : public session_service<System, fsm::start> {
public:
    explicit service_of(std::shared_ptr<service_create_info> info)
        : session_service<System, fsm::start>(info->thread_priority, info), info_(info)
    {
    }
    // Over a signalling session made elsewhere.
    service_of(std::shared_ptr<service_create_info> info, tag_service_handle* signalling)
        : session_service<System, fsm::start>(info->thread_priority, info, signalling), info_(info)
    {
    }
    // The machine's thread ends before the states and the context go.
    ~service_of() override { this->end_thread(); }

    // Puts the start request at the front of the queue.
    void start() { this->get_queue().post(prlsdk::fsm::event::api::start{}, orvcl::smx::priority::high); }
    // Queues the stop request and waits until the machine has ended; never on the call thread.
    void stop()
    {
        this->get_queue().post(prlsdk::fsm::event::api::stop{});
        this->wait_final(&this->get_system(), -1);
    }
    const service_create_info& create_info() const { return *info_; }

private:
    std::shared_ptr<service_create_info> info_;
};

class service : public service_of<system> {
public:
    using service_of::service_of;
};

// Incoming calls refused to their callers. The refusal is sent from the call's own thread, so
// each service is kept until its machine has ended; ended ones go at the next refusal.
class refused_calls {
public:
    void refuse(std::shared_ptr<service> call, int32_t cause);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<service>> held_;
};

} // namespace prlsdk::in

namespace prlsdk {

template <>
struct session_traits<in::service> {
    static constexpr int type = session_incoming;
    static bool is_pstn(const in::service& s) { return s.create_info().pstn; }
};

class incoming_session : public session<in::service> {
public:
    // Starts the call with this session registered ahead of the start request: it receives every
    // signal of the machine from its first state on.
    void start_session() override { start_registered(); }
    // The relay server the caller named; may be empty.
    std::string get_relay_server() const { return service ? service->create_info().get_relay() : std::string(); }
};

} // namespace prlsdk
