/*
 * Declares the states and, spread over them, the machine's transition table. A new entry in a
 * transitions list needs a constructor for that event in the target state, and a new reaction
 * needs an on_event overload. The usual path runs from idle through register_required, registering
 * and registered to unregistering and back to register_required, with a detour through
 * authenticating when the server sends a challenge. Failures and stops branch off into cleanup
 * states that wait for an unregistration to end. Working data belongs in the system, because a
 * transition builds a new state object.
 */
#pragma once

// The registration machine: twelve states over the registration system. A state's constructor
// from an event is the entry action of that transition; its on_event overloads are the reactions
// that keep it.
#include "orvcl/sf/state.h"
#include "prlsdk/st_reg/st_reg_system.h"

namespace st_reg::fsm {

namespace sm = orvcl::smx;

// Common ground of the states. A class that declares its own on_event hides the inherited
// overloads, so each derived state repeats the using line; reactions is likewise extended with add
// and not replaced.
class base : public orvcl::sf::state<system> {
public:
    using reactions = state::reactions;
    using state::on_event;

protected:
    // For a state entered without an event; state_idle uses it as the machine's starting point.
    base(system& s, const char* name) : state(s, name) {}
    template <class E>
    base(system& s, const char* name, const E& e) : state(s, name, e)
    {
    }
    // A status line under the state's name; %s takes the text given.
    void line(const char* format, const char* text = "") const;
};

// A state that takes every other event: silently, or with its "UNHANDLED" line.
class catch_all : public base {
public:
    using reactions = base::reactions::add<sm::any_event>;
    using base::on_event;
    void on_event(system&, const sm::any_event&) const;

protected:
    template <class... Arguments>
    explicit catch_all(const char* unhandled, Arguments&&... arguments)
        : base(std::forward<Arguments>(arguments)...), unhandled_(unhandled)
    {
    }

private:
    // Held as a bare pointer, so the text must outlive the state. The states pass string literals,
    // or null for no log line.
    const char* unhandled_;
};

// Declared ahead because the transition lists form cycles: registering names authenticating, which
// names registering again.
class state_register_required;
class state_registering;
class state_authenticating;
class state_registered;
class state_unregistering;
class state_register_fail_cleanup;
class state_register_failed;
class state_network_fail_cleanup;
class state_network_failed;
class state_register_stop_cleanup;
class state_unregister_timeout_cleanup;

// Both the beginning and the end of the machine. Events other than start and stop are dropped
// without a log line, so a cleanup report still queued when a stop ended the machine does no work
// here.
class state_idle : public catch_all {
public:
    using transitions = sm::transitions<sm::transition<event::start, state_register_required>>;
    using reactions = catch_all::reactions::add<event::stop>;
    using catch_all::on_event;

    explicit state_idle(system& s) : catch_all(nullptr, s, "state_idle") {}
    state_idle(system& s, const event::stop& e);
    state_idle(system& s, const event::ev_unregister_ok& e);
    state_idle(system& s, const event::ev_unregister_fail& e);
    state_idle(system& s, const event::ev_register_stop_cleanup_ok& e);
    // A stop with nothing to tear down ends at once, so that a waiting stop always returns.
    void on_event(system& s, const event::stop& e) const;
};

// Started but not logged in. This is the one state with a transition for ev_login, so from
// state_register_failed or state_network_failed a logout must come first to lead back here.
class state_register_required : public catch_all {
public:
    using transitions = sm::transitions<sm::transition<event::ev_login, state_registering>,
                                        sm::transition<event::stop, state_idle>>;
    using reactions = catch_all::reactions::add<event::ev_set_pinhole, event::ev_logout>;
    using catch_all::on_event;

    state_register_required(system& s, const event::start& e);
    // Comes straight from state_registering without a cleanup state between: the address failed
    // before a REGISTER was started, so there is nothing to unregister.
    state_register_required(system& s, const event::ev_domain_fail& e);
    state_register_required(system& s, const event::ev_logout& e);
    state_register_required(system& s, const event::ev_unregister_ok& e);
    state_register_required(system& s, const event::ev_unregister_fail& e);
    state_register_required(system& s, const event::ev_logout_cleanup_ok& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
    void on_event(system& s, const event::ev_logout& e) const;
};

// Waits for the outcome of a REGISTER, or of the domain lookup before it. It is built on base and
// not on catch_all, so an event missing from both lists gets no UNHANDLED line here.
class state_registering : public base {
public:
    using transitions = sm::transitions<
        sm::transition<event::ev_auth_challenge, state_authenticating>,
        sm::transition<event::ev_register_ok, state_registered>,
        sm::transition<event::ev_register_fail, state_register_fail_cleanup>,
        sm::transition<event::ev_register_timeout, state_register_fail_cleanup>,
        sm::transition<event::ev_connection_fail, state_register_fail_cleanup>,
        sm::transition<event::ev_domain_fail, state_register_required>,
        sm::transition<event::ev_logout, state_unregistering>, sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = base::reactions::add<event::ev_set_pinhole, event::domain_resolution>;
    using base::on_event;

    state_registering(system& s, const event::ev_login& e);
    // Reached from state_register_failed to try again; the event has no payload, and the attempt
    // uses what the system kept.
    state_registering(system& s, const event::ev_re_login& e);
    state_registering(system& s, const event::ev_auth_response& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
    void on_event(system& s, const event::domain_resolution& e) const;

private:
    // Shared by the login entry and the domain_resolution reaction, for an address known at once
    // or later. It is const like the reactions; the changes go to the system.
    void register_at_address(system& s) const;
};

// Waits for the application's answer to the challenge with the login timer stopped. A login
// timeout that was queued before the challenge has no transition here and is merely logged.
class state_authenticating : public catch_all {
public:
    using transitions = sm::transitions<sm::transition<event::ev_auth_response, state_registering>,
                                        sm::transition<event::ev_register_fail, state_register_fail_cleanup>,
                                        sm::transition<event::ev_connection_fail, state_register_fail_cleanup>,
                                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = catch_all::reactions::add<event::ev_set_pinhole>;
    using catch_all::on_event;

    state_authenticating(system& s, const event::ev_auth_challenge& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
};

// The transition to itself on ev_incoming_session builds the state anew, with an entry that
// reports the call and leaves the timers of the registration running. A failure from here on
// counts as a network failure, since the login has already been reported as successful.
class state_registered : public base {
public:
    using transitions = sm::transitions<sm::transition<event::ev_register_fail, state_network_fail_cleanup>,
                                        sm::transition<event::ev_connection_fail, state_network_fail_cleanup>,
                                        sm::transition<event::ev_incoming_session, state_registered>,
                                        sm::transition<event::ev_logout, state_unregistering>,
                                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions =
        base::reactions::add<event::ev_register_ok, event::ev_set_pinhole, event::ev_refresh, event::ev_pinhole>;
    using base::on_event;

    state_registered(system& s, const event::ev_register_ok& e);
    state_registered(system& s, const event::ev_incoming_session& e);
    void on_event(system& s, const event::ev_register_ok& e) const;
    void on_event(system& s, const event::ev_set_pinhole& e) const;
    void on_event(system& s, const event::ev_refresh& e) const;
    void on_event(system& s, const event::ev_pinhole& e) const;
};

// Waits for the end of a logout. Calls that come in meanwhile are still reported, through a
// transition to itself whose entry does not start a second unregistration. A lost link has no
// transition here, so the answer or the timeout still ends the wait, unless a stop takes over.
class state_unregistering : public catch_all {
public:
    using transitions = sm::transitions<sm::transition<event::ev_incoming_session, state_unregistering>,
                                        sm::transition<event::ev_unregister_ok, state_register_required>,
                                        sm::transition<event::ev_unregister_fail, state_register_required>,
                                        sm::transition<event::ev_unregister_timeout, state_unregister_timeout_cleanup>,
                                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = catch_all::reactions::add<event::ev_pinhole, event::ev_refresh>;
    using catch_all::on_event;

    state_unregistering(system& s, const event::ev_logout& e);
    state_unregistering(system& s, const event::ev_incoming_session& e);
    void on_event(system& s, const event::ev_pinhole& e) const;
    void on_event(system& s, const event::ev_refresh& e) const;
};

// Takes the failed attempt down before the failure is reported or another port is tried, so that a
// new REGISTER does not start on top of the old one. Both answers to the unregistration lead on to
// the same state, since the login has failed either way.
class state_register_fail_cleanup : public catch_all {
public:
    using transitions =
        sm::transitions<sm::transition<event::ev_unregister_ok, state_register_failed>,
                        sm::transition<event::ev_unregister_fail, state_register_failed>,
                        sm::transition<event::ev_unregister_timeout, state_unregister_timeout_cleanup>,
                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = catch_all::reactions::add<event::ev_set_pinhole, event::ev_connection_fail>;
    using catch_all::on_event;

    state_register_fail_cleanup(system& s, const event::ev_register_fail& e);
    state_register_fail_cleanup(system& s, const event::ev_connection_fail& e);
    state_register_fail_cleanup(system& s, const event::ev_register_timeout& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
    void on_event(system& s, const event::ev_connection_fail& e) const;
};

// Entered when the cleanup of a failed attempt is over. Its entries run
// process_register_fail_report; ev_re_login then starts another attempt, and without one the state
// waits for a logout or a stop.
class state_register_failed : public catch_all {
public:
    using transitions = sm::transitions<sm::transition<event::ev_re_login, state_registering>,
                                        sm::transition<event::ev_logout, state_register_required>,
                                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = catch_all::reactions::add<event::ev_set_pinhole>;
    using catch_all::on_event;

    state_register_failed(system& s, const event::ev_unregister_ok& e);
    state_register_failed(system& s, const event::ev_unregister_fail& e);
    state_register_failed(system& s, const event::ev_unregister_fail_cleanup_ok& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
};

// Entered from state_registered alone. Here ev_connection_fail is a transition, unlike in
// state_register_fail_cleanup: when the link goes down after a refused refresh, the machine moves
// on without waiting for the answer.
class state_network_fail_cleanup : public base {
public:
    using transitions =
        sm::transitions<sm::transition<event::ev_connection_fail, state_network_failed>,
                        sm::transition<event::ev_unregister_ok, state_network_failed>,
                        sm::transition<event::ev_unregister_fail, state_network_failed>,
                        sm::transition<event::ev_unregister_timeout, state_unregister_timeout_cleanup>,
                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = base::reactions::add<event::ev_set_pinhole>;
    using base::on_event;

    state_network_fail_cleanup(system& s, const event::ev_connection_fail& e);
    state_network_fail_cleanup(system& s, const event::ev_register_fail& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
};

// Where a lost registration ends. No transition leads from here to state_registering, so the
// application has to log out, which reports ST_REG_LOGGED_OUT without another unregistration, and
// then log in again.
class state_network_failed : public catch_all {
public:
    using transitions = sm::transitions<sm::transition<event::ev_logout, state_register_required>,
                                        sm::transition<event::stop, state_register_stop_cleanup>>;
    using reactions = catch_all::reactions::add<event::ev_set_pinhole>;
    using catch_all::on_event;

    state_network_failed(system& s, const event::ev_connection_fail& e);
    state_network_failed(system& s, const event::ev_unregister_ok& e);
    state_network_failed(system& s, const event::ev_unregister_fail& e);
    state_network_failed(system& s, const event::ev_network_error_cleanup_ok& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;

private:
    // Shared body of the entries. stop_timer is true for the two answers to the unregistration;
    // after a timeout the cleanup has already stopped the timer, so that entry passes false.
    void report(system& s, const char* event, bool stop_timer) const;
};

// The way to state_idle for a stop that finds a login, a registration or its cleanup under way;
// from state_register_required a stop goes to idle directly. A second stop arriving here is merely
// logged, as the first is still being carried out.
class state_register_stop_cleanup : public catch_all {
public:
    using transitions =
        sm::transitions<sm::transition<event::ev_unregister_ok, state_idle>,
                        sm::transition<event::ev_unregister_fail, state_idle>,
                        sm::transition<event::ev_unregister_timeout, state_unregister_timeout_cleanup>>;
    using reactions = catch_all::reactions::add<event::ev_connection_fail>;
    using catch_all::on_event;

    state_register_stop_cleanup(system& s, const event::stop& e);
    void on_event(system& s, const event::ev_connection_fail& e) const;
};

// The entry does the whole cleanup; the two reports that follow only choose the next state. A stop
// ends the machine at once, whichever of them is still queued.
class state_unregister_timeout_cleanup : public catch_all {
public:
    using transitions =
        sm::transitions<sm::transition<event::ev_unregister_fail_cleanup_ok, state_register_failed>,
                        sm::transition<event::ev_register_stop_cleanup_ok, state_idle>,
                        sm::transition<event::ev_logout_cleanup_ok, state_register_required>,
                        sm::transition<event::ev_network_error_cleanup_ok, state_network_failed>,
                        sm::transition<event::stop, state_idle>>;
    using reactions = catch_all::reactions::add<event::ev_set_pinhole, event::ev_unregister_ok, event::ev_unregister_fail,
                                                event::ev_unregister_cleanup_ok>;
    using catch_all::on_event;

    state_unregister_timeout_cleanup(system& s, const event::ev_unregister_timeout& e);
    void on_event(system& s, const event::ev_set_pinhole& e) const;
    // Answers that arrive after the timeout. The protocol's registration is already destroyed, so
    // this overload and the next just log them, and the machine keeps waiting for its own report.
    void on_event(system& s, const event::ev_unregister_ok& e) const;
    void on_event(system& s, const event::ev_unregister_fail& e) const;
    // Keeps the state: it posts the second report, chosen by the stored cause, and that one makes
    // the transition.
    void on_event(system& s, const event::ev_unregister_cleanup_ok& e) const;
};

} // namespace st_reg::fsm
