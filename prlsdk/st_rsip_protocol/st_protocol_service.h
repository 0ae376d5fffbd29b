#pragma once

// The object behind a signalling-service handle: its queue, its protocol system, the SIP run
// loop, the registration, session and subscription utilities, and its machine start -> ready -> final, on a
// thread of its own or pumped by the host.
#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "orvcl/sys/timer.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_reg_utl.h"
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_runloop.h"
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_sess_utl.h"
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_sub_utl.h"
#include "prlsdk/st_rsip_protocol/st_protocol_system.h"

#include <functional>
#include <memory>

namespace st_protocol {

namespace fsm {
namespace event {
struct start {
    static constexpr int id = 2;
    static constexpr const char* name = "start";
};
struct stop {
    static constexpr int id = 3;
    static constexpr const char* name = "stop";
};
// A call that runs on the service thread in the ready state.
struct api_event {
    static constexpr int id = 4;
    static constexpr const char* name = "api_event";
    std::function<void()> call;
    std::shared_ptr<orvcl::sf::complete_event> completion;
};
struct process_event {
    static constexpr int id = 5;
    static constexpr const char* name = "process_event";
};
} // namespace event

class ready;
class final;

class start : public orvcl::sf::state<system> {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::start, ready>,
                                                orvcl::smx::transition<event::stop, final>>;
    explicit start(system& s) : state(s, "start") {}
};

class ready : public orvcl::sf::state<system> {
    using base = orvcl::sf::state<system>;

public:
    using reactions = base::reactions::add<event::api_event, event::process_event>;
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::stop, final>>;
    using base::on_event;

    ready(system& s, const event::start& e) : base(s, "ready", e) {}
    void on_event(system& s, const event::api_event& e);
    void on_event(system& s, const event::process_event& e);
};

class final : public orvcl::sf::state<system> {
public:
    final(system& s, const event::stop& e);
};

} // namespace fsm

class service : public orvcl::sf::basic_service<system, fsm::start> {
public:
    explicit service(const tag_st_protocol_create_info& info);
    ~service() override;

    void start();
    bool stop();

    st_protocol_rsip_runloop& runloop() { return *runloop_; }
    st_protocol_rsip_reg_utl& registration() { return *registration_; }
    st_protocol_rsip_sess_utl& session() { return *session_; }
    st_protocol_rsip_sub_utl& subscription() { return *subscription_; }

    // The live signalling service behind a C handle, or null after an error line.
    static service* from(tag_service_handle* handle);

private:
    std::shared_ptr<st_protocol_rsip_runloop> runloop_;
    std::unique_ptr<st_protocol_rsip_reg_utl> registration_;
    std::unique_ptr<st_protocol_rsip_sess_utl> session_;
    std::unique_ptr<st_protocol_rsip_sub_utl> subscription_;
};

// Queues a call for the service thread; the completion, when given, tells a waiting caller.
void post(service& target, std::function<void()> call,
          std::shared_ptr<orvcl::sf::complete_event> completion = nullptr);

// Queues a call for the service thread once, a period after construction; destroyed before, it
// queues nothing. What the call works on is looked up again when it runs.
class posted_timer {
public:
    posted_timer(service& target, int period_ms, std::function<void()> call);
    posted_timer(const posted_timer&) = delete;
    posted_timer& operator=(const posted_timer&) = delete;

private:
    static void expire(void* self);

    service& target_;
    std::function<void()> call_;
    orvcl::sys::timer timer_; // last: stopped before the rest goes
};

} // namespace st_protocol
