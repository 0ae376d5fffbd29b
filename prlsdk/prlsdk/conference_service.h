// The machine of a conference (start, startup, sess_connecting, connected, mixer_release,
// sess_release, final), its service and the session object that the SDK core holds for it.
#pragma once

#include <memory>
#include <string>

#include "orvcl/sf/state.h"
#include "prlsdk/prlsdk/conference_system.h"

namespace prlsdk::conf::fsm {

namespace sm = orvcl::smx;
namespace ev = prlsdk::fsm::event;

class startup;
class sess_connecting;
class connected;
class mixer_release;
class sess_release;
class final;

// The media requests of every state but final: recorded here and passed to the outgoing call.
// Callers who name the conference wait until it is connected.
class base : public orvcl::sf::state<system> {
public:
    using reactions =
        orvcl::sf::state<system>::reactions::add<ev::api::set_media, ev::api::update_media, ev::conf::add_incoming>;
    using orvcl::sf::state<system>::on_event;
    void on_event(system& s, const ev::api::set_media& e);
    void on_event(system& s, const ev::api::update_media& e);
    void on_event(system& s, const ev::conf::add_incoming& e) { s.hold_incoming(e); }

protected:
    base(system& s, const char* name) : state(s, name) {}
    template <class E>
    base(system& s, const char* name, const E& e) : state(s, name, e)
    {
    }
};

// The outgoing call's reports go to the host unchanged.
class passing_states : public base {
public:
    using reactions = base::reactions::add<ev::notify_session_state>;
    using base::on_event;
    void on_event(system& s, const ev::notify_session_state& e);

protected:
    using base::base;
};

class start : public base {
public:
    using transitions = sm::transitions<sm::transition<ev::api::start, startup>, sm::transition<ev::api::stop, final>>;
    explicit start(system& s) : base(s, "start") {}
};

class startup : public passing_states {
public:
    using transitions = sm::transitions<sm::transition<ev::api::initiate_outgoing_session, sess_connecting>,
                                        sm::transition<ev::api::hangup, final>, sm::transition<ev::api::stop, final>>;
    startup(system& s, const ev::api::start& e);
};

class sess_connecting : public passing_states {
public:
    using transitions = sm::transitions<sm::transition<ev::api::connect_ack, connected>,
                                        sm::transition<ev::api::hangup, final>, sm::transition<ev::api::stop, final>>;
    sess_connecting(system& s, const ev::api::initiate_outgoing_session& e);
};

class connected : public base {
public:
    using transitions = sm::transitions<sm::transition<ev::api::hangup, mixer_release>,
                                        sm::transition<ev::api::stop, mixer_release>>;
    using reactions = base::reactions::add<ev::notify_session_state, ev::sts::remote_update, ev::conf::mixer_status>;
    using base::on_event;
    connected(system& s, const ev::api::connect_ack& e);
    void on_event(system& s, const ev::notify_session_state& e);
    void on_event(system&, const ev::sts::remote_update&) {}
    void on_event(system& s, const ev::conf::mixer_status& e);
    void on_event(system& s, const ev::conf::add_incoming& e) { s.process_add_incoming(e); }
};

// The conference ends: callers who name it are refused.
class releasing_states : public passing_states {
public:
    using passing_states::on_event;
    void on_event(system& s, const ev::conf::add_incoming& e) { s.refuse_incoming(e); }

protected:
    using passing_states::passing_states;
};

class mixer_release : public releasing_states {
public:
    using transitions = sm::transitions<sm::transition<ev::conf::mixer_finished, sess_release>>;
    using reactions = releasing_states::reactions::add<ev::api::stop>;
    using releasing_states::on_event;
    mixer_release(system& s, const ev::api::hangup& e);
    mixer_release(system& s, const ev::api::stop& e);
    void on_event(system& s, const ev::api::stop& e);
};

class sess_release : public releasing_states {
public:
    using transitions = sm::transitions<sm::transition<ev::api::stop, final>,
                                        sm::transition<ev::conf::out_sess_finished, final>>;
    using releasing_states::on_event;
    sess_release(system& s, const ev::conf::mixer_finished& e);
    // A stopped conference ends with its outgoing call.
    void on_event(system& s, const ev::notify_session_state& e);
};

class final : public orvcl::sf::state<system> {
public:
    using reactions =
        sm::reactions<orvcl::sf::event::unregister_callback, ev::api::stop, ev::conf::add_incoming, sm::any_event>;
    using orvcl::sf::state<system>::on_event;
    void on_event(system& s, const ev::conf::add_incoming& e) { s.refuse_incoming(e); }
    final(system& s, const ev::api::stop& e);
    final(system& s, const ev::api::hangup& e);
    final(system& s, const ev::conf::out_sess_finished& e);
    void on_event(system& s, const ev::api::stop& e);
    void on_event(system& s, const sm::any_event& e);

private:
    void enter(system& s, bool notify);
};

} // namespace prlsdk::conf::fsm

namespace prlsdk::conf {

// Over the conference context or a context derived from it.
template <class System>
class service_of : public session_service<System, fsm::start> {
public:
    explicit service_of(std::shared_ptr<service_create_info> info)
        : session_service<System, fsm::start>(info->thread_priority, info), conf_id(info->conf_id)
    {
        this->get_system().create_objects();
    }
    ~service_of() override { this->end_thread(); }

    void start() { this->get_queue().post(prlsdk::fsm::event::api::start{}); }
    // Queues the stop request and waits until the machine has ended; never on its thread. Once
    // it has ended, the request is still queued (the conference stops again) but not waited for.
    void stop()
    {
        this->get_queue().post(prlsdk::fsm::event::api::stop{});
        if (this->get_system().ended)
            return;
        this->wait_final(&this->get_system(), -1);
    }

    const std::string conf_id;
};

class service : public service_of<system> {
public:
    using service_of::service_of;
};

} // namespace prlsdk::conf

namespace prlsdk {

template <>
struct session_traits<conf::service> {
    static constexpr int type = session_conference;
    static bool is_pstn(const conf::service&) { return false; }
};

class conference_session : public session<conf::service> {};

} // namespace prlsdk
