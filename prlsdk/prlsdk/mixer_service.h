// The mixer of a conference: it holds the incoming calls that joined the conference, answers each
// one at once without the host, acknowledges its connection and stops every call it holds when
// the conference ends. Their audio is joined by the engine: each such call is a mixed call.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "prlsdk/prlsdk/incoming_service.h"
#include "prlsdk/prlsdk/sdk_events.h"

namespace prlsdk::mixer {

// The mixer's end, signalled once to its owner.
inline constexpr int mixer_finished_code = 0;

struct service_create_info {
    tag_pod_thread_priority priority = 0;
    tag_service_handle stats = nullptr; // the conference's statistics collector; not owned
    std::shared_ptr<flux::audio::conference> mix; // the conference's, which its calls join
};

struct tag_in_sess_rec {
    std::shared_ptr<incoming_session> session;
};

class system : public orvcl::sf::light_system {
public:
    system(orvcl::smx::event_queue& queue, const service_create_info& info);
    ~system() override;

    void start() {}
    // Stops every call it holds, in the order they joined, then signals its end once.
    void stop();
    void stop_in_sessions();
    // Joins the call to the conference and answers it.
    void process_add_incoming(const prlsdk::fsm::event::conf::add_incoming& e);
    // The call asks for the connect acknowledgement that a host would give.
    void process_incoming_connect_ack(session_base* session);
    void add_in_session_entry(std::shared_ptr<incoming_session> session);

    tag_pod_thread_priority priority;
    tag_service_handle stats;
    std::shared_ptr<flux::audio::conference> mix;
    std::vector<tag_in_sess_rec> in_sessions;
    // Set once the end has been signalled: a repeated stop does not wait for it again.
    std::atomic<bool> finished{false};
};

namespace fsm {

namespace sm = orvcl::smx;
namespace ev = prlsdk::fsm::event;

class ready;
class final;

class base : public orvcl::sf::state<system> {
protected:
    base(system& s, const char* name) : state(s, name) {}
    template <class E>
    base(system& s, const char* name, const E& e) : state(s, name, e)
    {
    }
};

class start : public base {
public:
    using transitions = sm::transitions<sm::transition<ev::api::start, ready>, sm::transition<ev::api::stop, final>>;
    explicit start(system& s) : base(s, "start") {}
};

class ready : public base {
public:
    using transitions = sm::transitions<sm::transition<ev::api::stop, final>>;
    using reactions = base::reactions::add<ev::notify_session_state, ev::conf::add_incoming>;
    using base::on_event;
    ready(system& s, const ev::api::start& e) : base(s, "ready", e) { s.start(); }
    void on_event(system& s, const ev::notify_session_state& e);
    void on_event(system& s, const ev::conf::add_incoming& e) { s.process_add_incoming(e); }
};

class final : public base {
public:
    using reactions = base::reactions::add<sm::any_event>;
    using base::on_event;
    final(system& s, const ev::api::stop& e) : base(s, "final", e) { s.stop(); }
    void on_event(system& s, const sm::any_event& e);
};

} // namespace fsm

class service : public orvcl::sf::basic_service<system, fsm::start> {
public:
    explicit service(const service_create_info& info) : basic_service(info.priority, info) {}
    ~service() override { end_thread(); }
    // Queues the stop request and waits for the mixer's end; returns at once once it has ended.
    void stop();
};

} // namespace prlsdk::mixer
