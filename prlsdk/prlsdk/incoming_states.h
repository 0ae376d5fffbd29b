// The machine of a call that reaches this side: the offer (start, startup), the ringing
// (alerting), the answer (wait_allocation_info, accepting), the connected phase and its updates
// (the shared states), and the end (hangup, decline, play_disconnect, final).
#pragma once

#include "prlsdk/prlsdk/incoming_system.h"
#include "prlsdk/prlsdk/session_states.h"

namespace prlsdk::in::fsm {

namespace sm = orvcl::smx;
namespace ev = prlsdk::fsm::event;

class start;
class startup;
class alerting;
class wait_allocation_info;
class accepting;
class connect_ack;
class connected;
class wait_update_allocation;
class updating;
class updating_progress;
class updating_ringing;
class presenting_remote_update;
class wait_remote_update_allocation;
class accepting_remote_update;
class hangup;
class decline;
class play_disconnect;
class final;

// Every state but final takes the call's own ring tone.
template <class Shared>
class base : public Shared {
public:
    using reactions = typename Shared::reactions::template add<ev::api::set_session_ringtone>;
    using Shared::on_event;
    void on_event(session_system& s, const ev::api::set_session_ringtone& e)
    {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "on_event: %s, system=[%p]", e.name,
                      static_cast<const void*>(&s));
        s.create_info->sdk_settings.custom_ringtone = e.value;
    }

protected:
    using Shared::Shared;
};

using base_state = base<ss::base_shared>;

// Before the answer: the host may still decline or hang up, and the caller may cancel.
template <class... T>
using unanswered_ends =
    sm::transitions<T..., sm::transition<ev::api::decline_incoming, decline>, sm::transition<ev::api::hangup, decline>,
                    sm::transition<ev::sts::released, final>, sm::transition<ev::api::stop, final>>;
// From the answer on: a release plays the disconnect tone first.
template <class... T>
using answered_ends =
    sm::transitions<T..., sm::transition<ev::sts::released, play_disconnect>, sm::transition<ev::api::hangup, hangup>,
                    sm::transition<ev::api::stop, final>>;

class start : public base_state {
public:
    using transitions = sm::transitions<sm::transition<ev::api::start, startup>,
                                        sm::transition<ev::api::decline_incoming, decline>,
                                        sm::transition<ev::api::hangup, decline>, sm::transition<ev::api::stop, final>>;
    using reactions = base_state::reactions::add<ev::api::set_ringing_info>;
    using base_state::on_event;
    explicit start(system& s) : base_state(s, "start") {}
    void on_event(system& s, const ev::api::set_ringing_info& e);
};

// startup, alerting, wait_allocation_info: local media may still be staged.
class presenting_states : public base_state {
public:
    using reactions = base_state::media_reactions::add<ev::api::set_session_ringtone>;
    using base_state::on_event;

protected:
    using base_state::base_state;
};

class startup : public presenting_states {
public:
    using transitions = unanswered_ends<sm::transition<ev::api::incoming_ack, alerting>>;
    using reactions = presenting_states::reactions::add<ev::api::set_ringing_info>;
    using presenting_states::on_event;
    startup(system& s, const ev::api::start& e);
    void on_event(system& s, const ev::api::set_ringing_info& e);
};

class alerting : public presenting_states {
public:
    using transitions = unanswered_ends<sm::transition<ev::api::accept_incoming, wait_allocation_info>>;
    using reactions =
        presenting_states::reactions::add<ev::api::set_ringing_info, ev::api::ringer_cmd, ev::rmnet::connection_info>;
    using presenting_states::on_event;
    alerting(system& s, const ev::api::incoming_ack& e);
    ~alerting();
    void on_event(system& s, const ev::api::set_ringing_info& e);
    void on_event(system& s, const ev::api::ringer_cmd& e);
    void on_event(system& s, const ev::rmnet::connection_info& e);

private:
    system& system_;
};

class wait_allocation_info : public presenting_states {
public:
    using transitions = unanswered_ends<sm::transition<ev::go_next, accepting>,
                                        sm::transition<ev::sts::allocation_info, accepting>,
                                        sm::transition<ev::sts::allocation_failed, decline>>;
    using reactions = presenting_states::reactions::add<ev::rmnet::connection_info, ev::fluxch::incoming_frame_rate>;
    using presenting_states::on_event;
    wait_allocation_info(system& s, const ev::api::accept_incoming& e);
    void on_event(system& s, const ev::rmnet::connection_info& e);
    void on_event(system&, const ev::fluxch::incoming_frame_rate&) {}
};

class accepting : public base_state {
public:
    using transitions = answered_ends<sm::transition<ev::sts::accept_ack, connect_ack>>;
    using reactions = base_state::reactions::add<ev::rmnet::connection_info, ev::fluxch::incoming_frame_rate>;
    using base_state::on_event;
    accepting(system& s, const ev::go_next& e);
    accepting(system& s, const ev::sts::allocation_info& e);
    void on_event(system& s, const ev::rmnet::connection_info& e);
    void on_event(system&, const ev::fluxch::incoming_frame_rate&) {}
};

class connect_ack : public base<ss::connect_ack_shared> {
public:
    using transitions =
        answered_ends<sm::transition<ev::api::connect_ack, connected>, sm::transition<ev::go_next, connected>>;
    connect_ack(system& s, const ev::sts::accept_ack& e);
    template <class E>
    connect_ack(system& s, const E& e) : base(s, "connect_ack", e)
    {
    }
};

class connected : public base<ss::connected_shared> {
public:
    using transitions = answered_ends<sm::transition<ev::api::update_media, wait_update_allocation>,
                                      sm::transition<ev::sts::remote_update, presenting_remote_update>>;
    template <class E>
    connected(system& s, const E& e) : base(s, "connected", e), system_(s)
    {
    }
    ~connected() { ss::end_connected_sounds(system_); }

private:
    system& system_;
};

class wait_update_allocation : public base<ss::wait_update_allocation_shared> {
public:
    using transitions = answered_ends<
        sm::transition<ev::go_next, updating>, sm::transition<ev::sts::allocation_info, updating>,
        sm::transition<ev::sts::allocation_failed, connected>, sm::transition<ev::sts::update_failed, connected>,
        sm::transition<ev::internal_media_update, connected>, sm::transition<ev::sts::remote_update, connected>>;
    wait_update_allocation(system& s, const ev::api::update_media& e) : base(s, "wait_update_allocation", e) {}
};

class updating : public base<ss::updating_shared> {
public:
    using transitions = answered_ends<
        sm::transition<ev::sts::update_ok, connect_ack>, sm::transition<ev::sts::update_failed, connected>,
        sm::transition<ev::sts::update_ringing, updating_ringing>,
        sm::transition<ev::sts::update_progress, updating_progress>>;
    template <class E>
    updating(system& s, const E& e) : base(s, "updating", e)
    {
    }
};

class updating_progress : public base<ss::updating_progress_shared> {
public:
    using transitions = answered_ends<sm::transition<ev::sts::update_ok, connect_ack>,
                                      sm::transition<ev::sts::update_failed, connected>,
                                      sm::transition<ev::sts::update_ringing, updating_ringing>>;
    template <class E>
    updating_progress(system& s, const E& e) : base(s, "updating_progress", e)
    {
    }
};

class updating_ringing : public base<ss::updating_ringing_shared> {
public:
    using transitions = answered_ends<sm::transition<ev::sts::update_ok, connect_ack>,
                                      sm::transition<ev::sts::update_failed, connected>,
                                      sm::transition<ev::sts::update_progress, updating_progress>>;
    template <class E>
    updating_ringing(system& s, const E& e) : base(s, "updating_ringing", e)
    {
    }
};

class presenting_remote_update : public base<ss::presenting_remote_update_shared> {
public:
    using transitions = answered_ends<sm::transition<ev::api::accept_update, wait_remote_update_allocation>,
                                      sm::transition<ev::api::reject_update, connected>,
                                      sm::transition<ev::sts::update_failed, connected>>;
    presenting_remote_update(system& s, const ev::sts::remote_update& e) : base(s, "presenting_remote_update", e) {}
};

class wait_remote_update_allocation : public base<ss::wait_remote_update_allocation_shared> {
public:
    using transitions = answered_ends<
        sm::transition<ev::go_next, accepting_remote_update>, sm::transition<ev::sts::allocation_info, accepting_remote_update>,
        sm::transition<ev::sts::allocation_failed, connected>, sm::transition<ev::sts::update_failed, connected>>;
    wait_remote_update_allocation(system& s, const ev::api::accept_update& e)
        : base(s, "wait_remote_update_allocation", e)
    {
    }
};

class accepting_remote_update : public base<ss::accepting_remote_update_shared> {
public:
    using transitions = answered_ends<sm::transition<ev::sts::remote_update_ok, connect_ack>,
                                      sm::transition<ev::sts::update_failed, connected>,
                                      sm::transition<ev::sts::remote_update_fail, connected>>;
    template <class E>
    accepting_remote_update(system& s, const E& e) : base(s, "accepting_remote_update", e)
    {
    }
};

class hangup : public base_state {
public:
    using transitions = sm::transitions<sm::transition<ev::sts::released, play_disconnect>,
                                        sm::transition<ev::api::stop, final>>;
    using reactions = base_state::reactions::add<ev::fluxch::incoming_frame_rate, sm::any_event>;
    using base_state::on_event;
    hangup(system& s, const ev::api::hangup& e);
    void on_event(system&, const ev::fluxch::incoming_frame_rate&) {}
    void on_event(system& s, const sm::any_event& e);
};

class decline : public base_state {
public:
    using transitions = sm::transitions<sm::transition<ev::sts::released, final>, sm::transition<ev::api::stop, final>>;
    using reactions = base_state::reactions::add<ev::rmnet::connection_info>;
    using base_state::on_event;
    decline(system& s, const ev::sts::allocation_failed& e);
    decline(system& s, const ev::api::hangup& e);
    decline(system& s, const ev::api::decline_incoming& e);
    void on_event(system&, const ev::rmnet::connection_info&) {}
};

class play_disconnect : public base_state {
public:
    using transitions = sm::transitions<sm::transition<ev::play_disconnect_done, final>,
                                        sm::transition<ev::api::stop, final>>;
    using reactions = base_state::reactions::add<sm::any_event>;
    using base_state::on_event;
    play_disconnect(system& s, const ev::sts::released& e);
    ~play_disconnect();
    void on_event(system& s, const sm::any_event& e);

private:
    system& system_;
};

class final : public ss::final_shared {
public:
    final(system& s, const ev::sts::released& e);
    final(system& s, const ev::api::stop& e);
    final(system& s, const ev::play_disconnect_done& e);
};

} // namespace prlsdk::in::fsm
