#pragma once

// The object behind an account-information handle: its system (the subscription it owns through
// the signalling service) and its machine idle -> subscribing -> notification pending -> ready,
// ending in unsubscribing and unsubscribed, on a worker thread of its own.
#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "orvlog/orvlog.h"
#include "prlsdk/st_acctinfo/st_acctinfo.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <map>
#include <mutex>
#include <optional>

namespace st_acctinfo {

const char* get_service_name();
const char* get_log_context();

// Which subscription each account-information service of the process owns.
class st_sub_globals {
public:
    bool add(tag_service_handle* service, void* subscription);
    void remove(tag_service_handle* service);
    // The subscription of that service, if it has one.
    std::optional<void*> get_entry(tag_service_handle* service) const;

private:
    mutable std::mutex lock_;
    std::map<tag_service_handle*, void*> records_;
};

extern st_sub_globals g_Subscribes;

class system : public orvcl::sf::system {
public:
    explicit system(orvcl::smx::event_queue& queue);

    // Creates the subscription (not sent yet) and registers for the signalling service's codes.
    bool attach_protocol(tag_service_handle* protocol, tag_service_handle* service,
                         const st_protocol::subscribe_params& params);
    void detach_protocol();
    // Sends the SUBSCRIBE; posts the failure itself when it cannot be queued.
    void handle_subscribe();
    // Ends the subscription; posts the outcome itself when it cannot be queued.
    void handle_unsubscribe();
    void report_failure();

    tag_service_handle* protocol_handle = nullptr;
    void* subscription = nullptr;
    tag_service_handle* service_handle = nullptr;
    tag_service_callback_handle* callback_handle = nullptr;
    bool stop_requested = false;
};

// Receives the signalling service's codes on its thread; posts only for this service's subscription.
void st_sub_protocol_callback_fn(int code, void* data, void* user);

namespace fsm {
namespace event {
struct start {
    static constexpr int id = 2;
    static constexpr const char* name = "start";
};
struct ev_subscribe_ok {
    static constexpr int id = 4;
    static constexpr const char* name = "ev_subscribe_ok";
};
struct ev_subscribe_fail {
    static constexpr int id = 5;
    static constexpr const char* name = "ev_subscribe_fail";
};
struct ev_notification {
    static constexpr int id = 6;
    static constexpr const char* name = "ev_notification";
    rmp::custom_params custom;
};
struct ev_unsubscribe_ok {
    static constexpr int id = 9;
    static constexpr const char* name = "ev_unsubscribe_ok";
};
struct stop {
    static constexpr int id = 10;
    static constexpr const char* name = "stop";
};
} // namespace event

// Every entry logs the transition and "<state>: <event>".
class base : public orvcl::sf::state<system> {
protected:
    using state::state;
    template <class E>
    base(system& s, const char* name, const E& e) : state(s, name, e)
    {
        orvlog_status(get_service_name(), name, "%s: %s", name, E::name);
    }

public:
    using reactions = state::reactions;
    using state::on_event;
};

// A state that drops every other event without a line.
class quiet_base : public base {
protected:
    using base::base;

public:
    using reactions = base::reactions::add<orvcl::smx::any_event>;
    using base::on_event;
    void on_event(system&, const orvcl::smx::any_event&) {}
};

class state_subscribing;
class state_notification_pending;
class state_ready;
class state_unsubscribing;
class state_unsubscribed;

class state_idle : public quiet_base {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::start, state_subscribing>,
                                                orvcl::smx::transition<event::stop, state_idle>>;
    explicit state_idle(system& s) : quiet_base(s, "state_idle") {}
    state_idle(system& s, const event::stop& e);
};

class state_subscribing : public quiet_base {
public:
    using transitions =
        orvcl::smx::transitions<orvcl::smx::transition<event::ev_subscribe_ok, state_notification_pending>,
                                orvcl::smx::transition<event::ev_subscribe_fail, state_unsubscribed>,
                                orvcl::smx::transition<event::stop, state_unsubscribing>>;
    state_subscribing(system& s, const event::start& e);
};

class state_notification_pending : public base {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::ev_notification, state_ready>,
                                                orvcl::smx::transition<event::ev_subscribe_fail, state_unsubscribed>,
                                                orvcl::smx::transition<event::stop, state_unsubscribing>>;
    state_notification_pending(system& s, const event::ev_subscribe_ok& e) : base(s, "state_notification_pending", e)
    {
    }
};

class state_ready : public base {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::ev_notification, state_ready>,
                                                orvcl::smx::transition<event::ev_subscribe_fail, state_unsubscribed>,
                                                orvcl::smx::transition<event::stop, state_unsubscribing>>;
    state_ready(system& s, const event::ev_notification& e);
};

class state_unsubscribing : public quiet_base {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::ev_unsubscribe_ok, state_unsubscribed>,
                                                orvcl::smx::transition<event::stop, state_unsubscribed>>;
    state_unsubscribing(system& s, const event::stop& e);
};

class state_unsubscribed : public quiet_base {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::stop, state_unsubscribed>>;
    state_unsubscribed(system& s, const event::ev_subscribe_fail& e);
    state_unsubscribed(system& s, const event::ev_unsubscribe_ok& e);
    state_unsubscribed(system& s, const event::stop& e);
};

} // namespace fsm

class service : public orvcl::sf::basic_service<system, fsm::state_idle> {
public:
    explicit service(const tag_st_acctinfo_create_info& info);
    ~service() override;


private:
    const tag_st_acctinfo_create_info info_;
};

} // namespace st_acctinfo
