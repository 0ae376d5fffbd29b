/*
 * Carries one call from creation to its end as a set of states that act on a shared system object
 * and keep next to nothing themselves. A started call goes out through inviting and connecting, or
 * comes in through presenting and connecting, and both paths meet in the connected state, which
 * updates from either side leave and return to. Endings run through the release states, which
 * start the release once, wait for its result and finish in the final state. A stop before any
 * set-up skips the release. The final state either reports the release or sets the event that a
 * stopping client waits for.
 */
#pragma once

// The states of a call's machine. Entering a state (its constructor from the event that led
// there) is the entry action; reactions handle an event in place.
#include "orvcl/sf/event_timer.h"
#include "orvcl/sf/state.h"
#include "prlsdk/st_session/st_session_system.h"

#include <memory>

namespace st_session::fsm {

// Declared ahead because the transition lists name states defined further down, and some form a
// cycle: state_connected leads to the updating states and they lead back to it.
class state_idle;
class state_init;
class state_out_inviting;
class state_out_connecting;
class state_in_presenting;
class state_in_connecting;
class state_in_connecting_release;
class state_connected;
class state_local_updating;
class state_remote_updating;
class state_release_cleanup;
class state_release_timeout_cleanup;
class state_release_complete;
class state_final;

// Reads as "on event E, enter Target". The target is built from the event, so each entry in a
// transition list needs a constructor of the target that takes that event: to<event::ev_in_accept,
// state_in_connecting> relies on the one taking ev_in_accept.
template <class E, class Target>
using to = orvcl::smx::transition<E, Target>;
using orvcl::smx::any_event;
using orvcl::smx::transitions;

// Every state: relay allocation requests and their answers are served in all of them.
class base : public orvcl::sf::state<system> {
    using framework = orvcl::sf::state<system>;

public:
    using reactions = framework::reactions::add<event::ev_allocate, event::ev_allocation_ok, event::ev_allocation_fail>;
    using framework::on_event;
    void on_event(system& s, const event::ev_allocate& e);
    void on_event(system& s, const event::ev_allocation_ok& e);
    void on_event(system& s, const event::ev_allocation_fail& e);

protected:
    // For state_idle, which no event leads to: the name is recorded in the system but no event
    // line is written.
    base(system& s, const char* name) : framework(s, name) { s.current_state = name; }
    template <class E>
    base(system& s, const char* name, const E& e) : framework(s, name, e)
    {
        // The framework part is built first, so name() is ready when log uses it as the log
        // context. The system also has the new name before the body of a derived constructor runs,
        // so entry actions find their own state in current_state.
        s.current_state = name;
        log(name, E::name);
    }
    // A status line "<state>: <event>".
    void log(const char* prefix, const char* event_name) const;
};

// The three states of an established call: custom messages both ways, and a failure to send
// that becomes a protocol failure.
class state_connected_base : public base {
public:
    using reactions = base::reactions::add<event::ev_local_custom_msg, event::ev_local_custom_msg_ok,
                                           event::ev_local_custom_msg_fail, event::ev_remote_custom_msg,
                                           event::ev_connect_fail>;
    using base::on_event;
    // Inherited by the updating states as well, so custom messages keep flowing in both directions
    // while an update is in progress.
    void on_event(system& s, const event::ev_local_custom_msg& e);
    void on_event(system& s, const event::ev_local_custom_msg_ok& e);
    void on_event(system& s, const event::ev_local_custom_msg_fail& e);
    void on_event(system& s, const event::ev_remote_custom_msg& e);
    void on_event(system& s, const event::ev_connect_fail& e);

protected:
    using base::base;
};

// Created, not started. A stop ends it too: the client waits for that end.
class state_idle : public base {
public:
    using transitions = fsm::transitions<to<event::start, state_init>, to<event::stop, state_final>>;
    // Explicit and without an event, since this is the state in which the service's machine
    // begins.
    explicit state_idle(system& s) : base(s, "state_idle") {}
};

// Started, but with no call set up yet. A hang-up still goes through the release states, whereas a
// stop goes straight to state_final, whose constructor sets the final event.
class state_init : public base {
public:
    using transitions = fsm::transitions<to<event::ev_out_setup, state_out_inviting>,
                                         to<event::ev_in_setup, state_in_presenting>,
                                         to<event::ev_local_release, state_release_cleanup>,
                                         to<event::stop, state_final>>;
    state_init(system& s, const event::start& e);
};

// Ringing, progress and an authentication response re-enter this state and run the matching
// constructor; trying and a challenge are reactions and leave the state object in place. The class
// has no members of its own, so re-entry loses nothing.
class state_out_inviting : public base {
public:
    using reactions = base::reactions::add<event::ev_out_trying, event::ev_out_auth_challenge>;
    using transitions = fsm::transitions<
        to<event::ev_out_auth_response, state_out_inviting>, to<event::ev_out_ringing, state_out_inviting>,
        to<event::ev_out_progress, state_out_inviting>, to<event::ev_out_connected, state_out_connecting>,
        to<event::ev_connect_fail, state_release_cleanup>, to<event::ev_protocol_fail, state_release_cleanup>,
        to<event::ev_out_connect_timeout, state_release_cleanup>, to<event::ev_local_release, state_release_cleanup>,
        to<event::stop, state_release_cleanup>>;
    using base::on_event;

    state_out_inviting(system& s, const event::ev_out_setup& e);
    state_out_inviting(system& s, const event::ev_out_auth_response& e);
    state_out_inviting(system& s, const event::ev_out_ringing& e);
    state_out_inviting(system& s, const event::ev_out_progress& e);
    void on_event(system& s, const event::ev_out_trying& e);
    void on_event(system& s, const event::ev_out_auth_challenge& e);
};

// The stay here is short, because entry queues the ev_out_acknowledge that leads on to
// state_connected. A hang-up or stop handled before that event leads to the release instead, and
// the call never counts as connected.
class state_out_connecting : public base {
public:
    using reactions = base::reactions::add<event::ev_connect_fail>;
    using transitions = fsm::transitions<
        to<event::ev_out_acknowledge, state_connected>, to<event::ev_remote_release, state_release_cleanup>,
        to<event::ev_local_release, state_release_cleanup>, to<event::ev_protocol_fail, state_release_cleanup>,
        to<event::stop, state_release_cleanup>>;
    using base::on_event;

    state_out_connecting(system& s, const event::ev_out_connected& e);
    void on_event(system& s, const event::ev_connect_fail& e);
};

// The call is presented to the client. Besides its answer, the caller's cancel and a stop, a
// hang-up (answered 486), the peer's release and a protocol failure end it too.
class state_in_presenting : public base {
public:
    using reactions = base::reactions::add<event::ev_in_ringing, any_event>;
    using transitions = fsm::transitions<
        to<event::ev_in_accept, state_in_connecting>, to<event::ev_in_reject, state_release_cleanup>,
        to<event::ev_in_cancel, state_release_cleanup>, to<event::stop, state_release_cleanup>,
        to<event::ev_local_release, state_release_cleanup>, to<event::ev_remote_release, state_release_cleanup>,
        to<event::ev_protocol_fail, state_release_cleanup>>;
    using base::on_event;

    // Entry does nothing beyond the name and log line from base; the call then waits for the
    // client's answer or for an event that ends it.
    state_in_presenting(system& s, const event::ev_in_setup& e) : base(s, "state_in_presenting", e) {}
    void on_event(system& s, const event::ev_in_ringing& e);
    void on_event(system& s, const any_event& e);
};

// The client has accepted and the ACK is awaited. A hang-up goes to state_in_connecting_release,
// not directly to the release, because the called side may not send BYE before it has the ACK or
// the wait for it has timed out (RFC 3261 15). A release or cancel from the peer needs no such
// wait.
class state_in_connecting : public base {
public:
    using reactions = base::reactions::add<event::ev_connect_fail>;
    using transitions = fsm::transitions<
        to<event::ev_in_acknowledge, state_connected>, to<event::ev_in_cancel, state_release_cleanup>,
        to<event::ev_local_release, state_in_connecting_release>, to<event::ev_remote_release, state_release_cleanup>,
        to<event::ev_protocol_fail, state_release_cleanup>, to<event::ev_in_acknowledge_timeout, state_release_cleanup>,
        to<event::stop, state_release_cleanup>>;
    using base::on_event;

    state_in_connecting(system& s, const event::ev_in_accept& e);
    void on_event(system& s, const event::ev_connect_fail& e);
};

// The client hung up an answered incoming call whose ACK has not come: the release waits for it.
class state_in_connecting_release : public base {
public:
    using transitions = fsm::transitions<
        to<event::ev_in_acknowledge, state_in_connecting_release>, to<event::ev_in_cancel, state_release_cleanup>,
        to<event::ev_remote_release, state_release_cleanup>, to<event::ev_local_release, state_release_cleanup>,
        to<event::ev_protocol_fail, state_release_cleanup>, to<event::ev_in_acknowledge_timeout, state_release_cleanup>,
        to<event::stop, state_release_cleanup>>;

    // Entry by the hang-up starts nothing; the release follows when the ACK or its timeout
    // arrives. A second ev_local_release is not held back: from here it leads to
    // state_release_cleanup.
    state_in_connecting_release(system& s, const event::ev_local_release& e)
        : base(s, "state_in_connecting_release", e)
    {
    }
    // The event type tells this entry from the first one, so the two constructors have to stay
    // separate: this one queues the release, the other waits.
    state_in_connecting_release(system& s, const event::ev_in_acknowledge& e);
};

// The resting state of an established call, with a constructor for each way in: the two
// acknowledgements that bring a call up and the four ends of an update. Session timer events are
// acted on at once here, unlike an expiry during an update.
class state_connected : public state_connected_base {
public:
    using reactions = state_connected_base::reactions::add<event::ev_in_acknowledge, event::ev_session_timer,
                                                           event::ev_session_timer_ok, event::ev_session_timer_expired,
                                                           event::ev_session_timer_fail>;
    using transitions = fsm::transitions<
        to<event::ev_local_release, state_release_cleanup>, to<event::ev_remote_release, state_release_cleanup>,
        to<event::stop, state_release_cleanup>, to<event::ev_protocol_fail, state_release_cleanup>,
        to<event::ev_local_update, state_local_updating>, to<event::ev_remote_update, state_remote_updating>>;
    using state_connected_base::on_event;

    state_connected(system& s, const event::ev_out_acknowledge& e);
    // Starts the session timer for an incoming call. An outgoing call has its refresher role and
    // interval handed over earlier, with the peer's answer in state_out_connecting.
    state_connected(system& s, const event::ev_in_acknowledge& e);
    state_connected(system& s, const event::ev_local_update_ok& e);
    state_connected(system& s, const event::ev_local_update_fail& e);
    state_connected(system& s, const event::ev_remote_update_ok& e);
    state_connected(system& s, const event::ev_remote_update_fail& e);
    void on_event(system& s, const event::ev_in_acknowledge& e);
    void on_event(system& s, const event::ev_session_timer& e);
    void on_event(system& s, const event::ev_session_timer_ok& e);
    void on_event(system& s, const event::ev_session_timer_expired& e);
    void on_event(system& s, const event::ev_session_timer_fail& e);
};

// A state of an update in progress: the session timer's expiry waits for its end, and a refresh
// from the peer still counts.
class state_updating_base : public state_connected_base {
public:
    using reactions = state_connected_base::reactions::add<event::ev_session_timer_expired, event::ev_session_timer>;
    using state_connected_base::on_event;
    // A derived state has to return through one of state_connected's update constructors, since
    // those let go of the expiry held here.
    void on_event(system& s, const event::ev_session_timer_expired& e);
    void on_event(system& s, const event::ev_session_timer& e);

protected:
    using state_connected_base::state_connected_base;
};

// Waits for the result of our own update. Success and failure both lead back to state_connected,
// so a refused update leaves the call up; a release, a stop or a protocol failure ends it.
class state_local_updating : public state_updating_base {
public:
    using reactions = state_updating_base::reactions::add<event::ev_out_trying, event::ev_out_ringing,
                                                          event::ev_out_progress, event::ev_out_auth_challenge,
                                                          event::ev_out_auth_response, event::ev_remote_update>;
    using transitions = fsm::transitions<
        to<event::ev_local_release, state_release_cleanup>, to<event::ev_remote_release, state_release_cleanup>,
        to<event::stop, state_release_cleanup>, to<event::ev_protocol_fail, state_release_cleanup>,
        to<event::ev_local_update_ok, state_connected>, to<event::ev_local_update_fail, state_connected>>;
    using state_updating_base::on_event;

    state_local_updating(system& s, const event::ev_local_update& e);
    void on_event(system& s, const event::ev_out_trying& e);
    void on_event(system& s, const event::ev_out_ringing& e);
    void on_event(system& s, const event::ev_out_progress& e);
    void on_event(system& s, const event::ev_out_auth_challenge& e);
    void on_event(system& s, const event::ev_out_auth_response& e);
    // A reaction here but a transition in state_connected: the peer's update starts a state of its
    // own only when none of ours is pending.
    void on_event(system& s, const event::ev_remote_update& e);
};

// The peer's update is handed to the client, which accepts or rejects it, and an accepted one then
// waits for the ACK. An end sets ended_ and queues ev_remote_update_ok or ev_remote_update_fail;
// the state is left when that event is handled. A new way to end the update must do both, or later
// events would be treated as if it were still open.
class state_remote_updating : public state_updating_base {
public:
    using reactions = state_updating_base::reactions::add<
        event::ev_accept_remote_update, event::ev_reject_remote_update, event::ev_in_acknowledge,
        event::ev_in_cancel, event::ev_remote_update_ack_timeout, event::ev_local_update, event::ev_remote_update>;
    using transitions = fsm::transitions<
        to<event::ev_local_release, state_release_cleanup>, to<event::ev_remote_release, state_release_cleanup>,
        to<event::stop, state_release_cleanup>, to<event::ev_protocol_fail, state_release_cleanup>,
        to<event::ev_remote_update_ok, state_connected>, to<event::ev_remote_update_fail, state_connected>>;
    using state_updating_base::on_event;

    // How long the peer has to acknowledge our answer to its update.
    static constexpr int ack_timeout_ms = 20000;

    state_remote_updating(system& s, const event::ev_remote_update& e);
    void on_event(system& s, const event::ev_accept_remote_update& e);
    void on_event(system& s, const event::ev_reject_remote_update& e);
    void on_event(system& s, const event::ev_in_acknowledge& e);
    void on_event(system& s, const event::ev_in_cancel& e);
    // Raised by ack_timer_, which starts with the accept, so the time the client takes to decide
    // does not count towards it.
    void on_event(system& s, const event::ev_remote_update_ack_timeout& e);
    void on_event(system& s, const event::ev_local_update& e);
    void on_event(system& s, const event::ev_remote_update& e);

private:
    // Null until the client accepts the update. The state owns it, so it is destroyed along with
    // the state once the update's end has been handled.
    std::unique_ptr<orvcl::sf::event_timer_base> ack_timer_;
    bool ended_ = false; // acknowledged, refused, cancelled or timed out: its end is queued
};

// A release state: a stop turns the release's end into the stop's; nothing else is taken.
class state_releasing_base : public base {
public:
    using reactions = base::reactions::add<event::stop, any_event>;
    using base::on_event;
    // Being a reaction, it leaves the release where it stands: a stop during state_release_cleanup
    // does not ask the signalling service a second time.
    void on_event(system& s, const event::stop& e);
    void on_event(system& s, const any_event& e);

protected:
    using base::base;
};

// Two ways lead on: the release is confirmed, or it times out and passes through
// state_release_timeout_cleanup. Both arrive in state_release_complete, so a release that gets no
// answer still comes to an end.
class state_release_cleanup : public state_releasing_base {
public:
    using transitions = fsm::transitions<to<event::ev_local_release_ok, state_release_complete>,
                                         to<event::ev_local_release_timeout, state_release_timeout_cleanup>>;
    // Records why the call ends and asks the signalling service to end (or reject) it.
    template <class E>
    state_release_cleanup(system& s, const E& e) : state_releasing_base(s, "state_release_cleanup", e)
    {
        // The type of the event picks the overload, so a new transition into this state needs a
        // begin of its own. The base class has already recorded the name and logged the event by
        // now.
        begin(s, e);
    }

private:
    static void begin(system& s, const event::ev_local_release& e);
    static void begin(system& s, const event::ev_remote_release& e);
    static void begin(system& s, const event::ev_in_cancel& e);
    static void begin(system& s, const event::ev_out_connect_timeout& e);
    static void begin(system& s, const event::ev_connect_fail& e);
    static void begin(system& s, const event::ev_protocol_fail& e);
    static void begin(system& s, const event::ev_in_acknowledge_timeout& e);
    static void begin(system& s, const event::stop& e);
    static void begin(system& s, const event::ev_in_reject& e);
};

class state_release_timeout_cleanup : public state_releasing_base {
public:
    using transitions = fsm::transitions<to<event::ev_local_release_timeout_complete, state_release_complete>>;
    state_release_timeout_cleanup(system& s, const event::ev_local_release_timeout& e);
};

// All five completion events lead to the same state and none of them is event::stop, so
// state_final tells a stopped call from a released one by release_cause on this path.
class state_release_complete : public state_releasing_base {
public:
    using transitions = fsm::transitions<
        to<event::ev_remote_release_complete, state_final>, to<event::ev_local_release_complete, state_final>,
        to<event::ev_protocol_failure_release_complete, state_final>,
        to<event::ev_connect_fail_release_complete, state_final>, to<event::ev_stop_release_complete, state_final>>;
    template <class E>
    state_release_complete(system& s, const E& e) : state_releasing_base(s, "state_release_complete", e)
    {
        // Runs for a confirmed release and for one that timed out alike, so both complete in the
        // same way.
        s.process_release_complete();
    }
};

// The self-transition on stop serves a client that stops a call which has already ended: after a
// reported release the constructor runs again, now with event::stop, and sets the final event, so
// the client's wait ends.
class state_final : public base {
public:
    using reactions = base::reactions::add<any_event>;
    using transitions = fsm::transitions<to<event::stop, state_final>>;
    using base::on_event;

    // A release completion reports the release; a stop sets the final event instead, also when
    // it came during the release, after the release's end was already queued.
    template <class E>
    state_final(system& s, const E& e) : base(s, "state_final", e)
    {
        // The two tests cover different paths. A stop in state_idle or state_init arrives as the
        // event itself; a stop taken during a release arrives as, say, ev_remote_release_complete
        // with release_cause already set to release_stop. An ordinary hang-up by the peer meets
        // neither test and is reported.
        if (std::is_same_v<E, event::stop> || s.release_cause == release_stop)
            s.final_event().set();
        else
            s.report_session_release();
    }
    // Whatever else still arrives after the end is logged and dropped; a stop is left to the
    // transition list.
    void on_event(system& s, const any_event& e);
};

} // namespace st_session::fsm
