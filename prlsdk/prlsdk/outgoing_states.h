// The machine of a call this side places: set-up (start, startup, verify_login,
// wait_for_allocation_info), the invitation and ringing (initiate_session, progress,
// local_ringback), the connected phase and its updates (the shared states), and the end (hangup,
// play_disconnect, final).
#pragma once

#include <memory>

#include "orvcl/sf/event_timer.h"
#include "prlsdk/prlsdk/outgoing_system.h"
#include "prlsdk/prlsdk/session_states.h"

namespace prlsdk::out {

// Raises the billing (9) and call-forward (12) signals of a ringing or progress answer.
void notify_pstn_billing_and_call_forward(system* s, const rmp::custom_params& params);

} // namespace prlsdk::out

namespace prlsdk::out::fsm {

namespace sm = orvcl::smx;
namespace ev = prlsdk::fsm::event;

class start;
class startup;
class verify_login;
class wait_for_allocation_info;
class initiate_session;
class progress;
class local_ringback;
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
class play_disconnect;
class final;

// What every state from the invitation on does with a release, a hang-up and a stop.
template <class More = sm::transitions<>>
struct call_ends;
template <class... T>
struct call_ends<sm::transitions<T...>> {
    using type = sm::transitions<T..., sm::transition<ev::sts::released, play_disconnect>,
                                 sm::transition<ev::api::hangup, hangup>, sm::transition<ev::api::stop, final>>;
};
// Before the relay allocation data: a hang-up ends the call at once.
template <class... T>
using early_ends = sm::transitions<T..., sm::transition<ev::api::hangup, play_disconnect>,
                                   sm::transition<ev::api::stop, final>>;

class start : public ss::base_shared {
public:
    using transitions = early_ends<sm::transition<ev::api::start, startup>>;
    explicit start(system& s) : base_shared(s, "start") {}
};

// startup, verify_login, wait_for_allocation_info.
class startup_states : public ss::base_shared {
public:
    using reactions = base_shared::reactions;
    using base_shared::on_event;
    // The login arrived before it was waited for: the later wait ends at once.
    void on_event(system& s, const ev::streg::login_ok& e);

protected:
    using base_shared::base_shared;
};

class startup : public startup_states {
public:
    using transitions = early_ends<sm::transition<ev::api::initiate_outgoing_session, verify_login>>;
    using reactions = base_shared::media_reactions;
    startup(system& s, const ev::api::start& e);
};

class verify_login : public ss::base_shared {
public:
    using transitions = early_ends<sm::transition<ev::go_next, wait_for_allocation_info>,
                                   sm::transition<ev::streg::login_ok, wait_for_allocation_info>,
                                   sm::transition<ev::verify_login_timeout, play_disconnect>>;
    using reactions = base_shared::media_reactions;
    verify_login(system& s, const ev::api::initiate_outgoing_session& e);

private:
    std::unique_ptr<orvcl::sf::event_timer<ev::verify_login_timeout>> timer_;
};

class wait_for_allocation_info : public startup_states {
public:
    using transitions = early_ends<sm::transition<ev::sts::allocation_info, initiate_session>,
                                   sm::transition<ev::sts::allocation_failed, play_disconnect>>;
    using reactions = startup_states::reactions::add<ev::rmnet::connection_info>;
    using startup_states::on_event;
    wait_for_allocation_info(system& s, const ev::go_next& e);
    wait_for_allocation_info(system& s, const ev::streg::login_ok& e);
    // A stream prepared ahead of the data has its candidates: kept for the invitation.
    void on_event(system& s, const ev::rmnet::connection_info& e);

private:
    // Asks for the relay allocation data and builds the streams while it is on its way.
    static void request_allocation(system& s);
};

class initiate_session : public ss::base_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::sts::ringback, local_ringback>,
                                                  sm::transition<ev::sts::progress, progress>,
                                                  sm::transition<ev::sts::connected, connect_ack>>>::type;
    using reactions = base_shared::reactions::add<ev::rmnet::connection_info, ev::sts::trying>;
    using base_shared::on_event;
    initiate_session(system& s, const ev::sts::allocation_info& e);
    void on_event(system& s, const ev::rmnet::connection_info& e);
    void on_event(system& s, const ev::sts::trying& e);
};

// progress and local_ringback: the peer rings, the ring-back plays.
class ringing_states : public ss::base_shared {
public:
    ~ringing_states();

protected:
    template <class E>
    ringing_states(system& s, const char* name, const E& e) : base_shared(s, name, e), system_(s)
    {
        ring(s, e, !s.ringback_playing);
    }
    // (Re)starts the ring-back with the answer's media and passes its billing and forwarding on.
    void ring(system& s, const ev::sts::mid_session& e, bool report);

private:
    system& system_;
};

class progress : public ringing_states {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::sts::ringback, local_ringback>,
                                                  sm::transition<ev::sts::connected, connect_ack>>>::type;
    using reactions = base_shared::reactions::add<ev::sts::progress, ev::api::send_dtmf>;
    using base_shared::on_event;
    progress(system& s, const ev::sts::progress& e) : ringing_states(s, "progress", e) {}
    void on_event(system& s, const ev::sts::progress& e);
    void on_event(system& s, const ev::api::send_dtmf& e);
};

class local_ringback : public ringing_states {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::sts::progress, progress>,
                                                  sm::transition<ev::sts::connected, connect_ack>>>::type;
    using reactions = base_shared::reactions::add<ev::sts::ringback>;
    using base_shared::on_event;
    local_ringback(system& s, const ev::sts::ringback& e) : ringing_states(s, "local_ringback", e) {}
    void on_event(system& s, const ev::sts::ringback& e);
};

class connect_ack : public ss::connect_ack_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::api::connect_ack, connected>,
                                                  sm::transition<ev::go_next, connected>>>::type;
    connect_ack(system& s, const ev::sts::connected& e);
    template <class E>
    connect_ack(system& s, const E& e) : connect_ack_shared(s, "connect_ack", e)
    {
    }
};

class connected : public ss::connected_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::api::update_media, wait_update_allocation>,
                                                  sm::transition<ev::sts::remote_update, presenting_remote_update>>>::type;
    template <class E>
    connected(system& s, const E& e) : connected_shared(s, "connected", e), system_(s)
    {
    }
    ~connected();

private:
    system& system_;
};

class wait_update_allocation : public ss::wait_update_allocation_shared {
public:
    using transitions = call_ends<sm::transitions<
        sm::transition<ev::go_next, updating>, sm::transition<ev::sts::allocation_info, updating>,
        sm::transition<ev::sts::allocation_failed, connected>, sm::transition<ev::sts::update_failed, connected>,
        sm::transition<ev::internal_media_update, connected>, sm::transition<ev::sts::remote_update, connected>>>::type;
    wait_update_allocation(system& s, const ev::api::update_media& e)
        : wait_update_allocation_shared(s, "wait_update_allocation", e)
    {
    }
};

class updating : public ss::updating_shared {
public:
    using transitions = call_ends<sm::transitions<
        sm::transition<ev::sts::update_ok, connect_ack>, sm::transition<ev::sts::update_failed, connected>,
        sm::transition<ev::sts::update_ringing, updating_ringing>,
        sm::transition<ev::sts::update_progress, updating_progress>>>::type;
    template <class E>
    updating(system& s, const E& e) : updating_shared(s, "updating", e)
    {
    }
};

class updating_progress : public ss::updating_progress_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::sts::update_ok, connect_ack>,
                                                  sm::transition<ev::sts::update_failed, connected>,
                                                  sm::transition<ev::sts::update_ringing, updating_ringing>>>::type;
    template <class E>
    updating_progress(system& s, const E& e) : updating_progress_shared(s, "updating_progress", e)
    {
    }
};

class updating_ringing : public ss::updating_ringing_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::sts::update_ok, connect_ack>,
                                                  sm::transition<ev::sts::update_failed, connected>,
                                                  sm::transition<ev::sts::update_progress, updating_progress>>>::type;
    template <class E>
    updating_ringing(system& s, const E& e) : updating_ringing_shared(s, "updating_ringing", e)
    {
    }
};

class presenting_remote_update : public ss::presenting_remote_update_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::api::accept_update, wait_remote_update_allocation>,
                                                  sm::transition<ev::api::reject_update, connected>,
                                                  sm::transition<ev::sts::update_failed, connected>>>::type;
    presenting_remote_update(system& s, const ev::sts::remote_update& e)
        : presenting_remote_update_shared(s, "presenting_remote_update", e)
    {
    }
};

class wait_remote_update_allocation : public ss::wait_remote_update_allocation_shared {
public:
    using transitions = call_ends<sm::transitions<
        sm::transition<ev::go_next, accepting_remote_update>, sm::transition<ev::sts::allocation_info, accepting_remote_update>,
        sm::transition<ev::sts::allocation_failed, connected>, sm::transition<ev::sts::update_failed, connected>>>::type;
    wait_remote_update_allocation(system& s, const ev::api::accept_update& e)
        : wait_remote_update_allocation_shared(s, "wait_remote_update_allocation", e)
    {
    }
};

class accepting_remote_update : public ss::accepting_remote_update_shared {
public:
    using transitions = call_ends<sm::transitions<sm::transition<ev::sts::remote_update_ok, connect_ack>,
                                                  sm::transition<ev::sts::update_failed, connected>,
                                                  sm::transition<ev::sts::remote_update_fail, connected>>>::type;
    template <class E>
    accepting_remote_update(system& s, const E& e) : accepting_remote_update_shared(s, "accepting_remote_update", e)
    {
    }
};

class hangup : public ss::base_shared {
public:
    using transitions = sm::transitions<sm::transition<ev::sts::released, play_disconnect>,
                                        sm::transition<ev::api::stop, final>>;
    using reactions = base_shared::reactions::add<sm::any_event>;
    using base_shared::on_event;
    hangup(system& s, const ev::api::hangup& e);
    void on_event(system& s, const sm::any_event& e);
};

class play_disconnect : public ss::base_shared {
public:
    using transitions = sm::transitions<sm::transition<ev::play_disconnect_done, final>,
                                        sm::transition<ev::api::stop, final>>;
    using reactions = base_shared::reactions::add<sm::any_event>;
    using base_shared::on_event;
    play_disconnect(system& s, const ev::sts::released& e);
    play_disconnect(system& s, const ev::verify_login_timeout& e);
    play_disconnect(system& s, const ev::sts::allocation_failed& e);
    play_disconnect(system& s, const ev::api::hangup& e);
    ~play_disconnect();
    void on_event(system& s, const sm::any_event& e);

private:
    void enter(system& s, int32_t kind, const ev::sts::released* released);
    system& system_;
};

class final : public ss::final_shared {
public:
    final(system& s, const ev::api::stop& e) : final_shared(s, "final", e) { end(s); }
    final(system& s, const ev::play_disconnect_done& e) : final_shared(s, "final", e) { end(s); }
};

} // namespace prlsdk::out::fsm
