/*
 * Carries out the registration dialogue. The login data, ports, timers, failure reasons and
 * unregister cause live in the shared system object, so they outlast the state that set them. A
 * step that must lead to another state posts an event to the machine itself, and the transition
 * lists do the rest. A login that failed or a registration that ended goes through a state that
 * starts an unregistration, and its answer or timeout leads on to the state that reports the
 * result. Entries that start an unregistration clear the timers first.
 */
#include "prlsdk/st_reg/st_reg_fsm.h"

#include "orvlog/orvlog.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"

namespace st_reg::fsm {
namespace {

// Reports the call and completes the event: with failure when the report threw.
void take_incoming_session(system& s, const event::ev_incoming_session& e)
{
    // The poster can wait on done, so it is completed on both ways out; the exception then travels
    // on to the caller.
    try {
        s.handle_incoming_session(*e.data);
    } catch (...) {
        e.done.complete(false);
        throw;
    }
    // Outside the try block, so that a throw from this call cannot complete the event a second
    // time.
    e.done.complete(true);
}

} // namespace

// The format may hold at most one %s, since a single text is passed for it; callers with more to
// print use orvlog_status directly.
void base::line(const char* format, const char* text) const { orvlog_status(get_service_name(), name(), format, text); }

void catch_all::on_event(system&, const sm::any_event&) const
{
    // Null marks a state that drops the remaining events without a log line.
    if (unhandled_ != nullptr)
        line("%s", unhandled_);
}

// state_idle

state_idle::state_idle(system& s, const event::stop& e) : catch_all(nullptr, s, "state_idle", e)
{
    line("state_idle: %s", e.name);
    s.handle_idle_stop();
}

// The stop's unregistration was answered in time, so its timer is stopped here. After a timeout
// state_unregister_timeout_cleanup has done that already, which is why the entry from
// ev_register_stop_cleanup_ok does not.
state_idle::state_idle(system& s, const event::ev_unregister_ok& e) : catch_all(nullptr, s, "state_idle", e)
{
    line("state_idle: %s", e.name);
    s.stop_unregister_timer();
    s.handle_idle_stop();
}

state_idle::state_idle(system& s, const event::ev_unregister_fail& e) : catch_all(nullptr, s, "state_idle", e)
{
    line("state_idle: %s", e.name);
    s.stop_unregister_timer();
    s.handle_idle_stop();
}

state_idle::state_idle(system& s, const event::ev_register_stop_cleanup_ok& e) : catch_all(nullptr, s, "state_idle", e)
{
    line("state_idle: %s", e.name);
    s.handle_idle_stop();
}

void state_idle::on_event(system& s, const event::stop&) const { s.final_event().set(); }

// state_register_required

state_register_required::state_register_required(system& s, const event::start& e)
    : catch_all(nullptr, s, "state_register_required", e)
{
    line("state_register_required: %s", e.name);
    s.handle_start();
}

state_register_required::state_register_required(system& s, const event::ev_domain_fail& e)
    : catch_all(nullptr, s, "state_register_required", e)
{
    line("state_register_required: %s", e.name);
    // The retry time is 0, meaning none: no server has been asked yet that could have demanded a
    // wait.
    tag_st_reg_fail_info info{ST_REG_FAIL_DOMAIN, 0};
    s.signal(ST_REG_REGISTER_FAILED, &info);
}

// A logout out of one of the failed states. The cleanup before them has already dealt with the
// unregistration, so the report of a logout without a login is enough.
state_register_required::state_register_required(system& s, const event::ev_logout& e)
    : catch_all(nullptr, s, "state_register_required", e)
{
    on_event(s, e);
}

state_register_required::state_register_required(system& s, const event::ev_unregister_ok& e)
    : catch_all(nullptr, s, "state_register_required", e)
{
    line("state_register_required: %s", e.name);
    s.process_logout_ok_report();
}

state_register_required::state_register_required(system& s, const event::ev_unregister_fail& e)
    : catch_all(nullptr, s, "state_register_required", e)
{
    line("state_register_required: %s", e.name);
    s.process_logout_fail_report();
}

// No answer came in time; this is reported through the same call as a refused unregistration.
state_register_required::state_register_required(system& s, const event::ev_logout_cleanup_ok& e)
    : catch_all(nullptr, s, "state_register_required", e)
{
    line("state_register_required: %s", e.name);
    s.process_logout_fail_report();
}

void state_register_required::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("state_register_required: %s", e.name);
    s.handle_set_pinhole_value(e.duration, false);
}

void state_register_required::on_event(system& s, const event::ev_logout& e) const
{
    line("state_register_required: %s", e.name);
    s.signal(ST_REG_LOGGED_OUT, nullptr);
}

// state_registering

state_registering::state_registering(system& s, const event::ev_login& e) : base(s, "state_registering", e)
{
    // Kept in the system, where a later ev_re_login, which carries no login data, still finds it.
    s.m_LoginUser = e.user;
    s.m_LoginText2 = e.text2;
    s.m_LoginText3 = e.text3;
    s.set_login_custom_params(e.custom);
    // True means that the registration can go on at once; otherwise it continues in on_event when
    // domain_resolution arrives.
    if (s.resolve_domain())
        register_at_address(s);
}

// Another attempt with the data of the last login. It skips the lookup and reset_login_params,
// which belong to a fresh login.
state_registering::state_registering(system& s, const event::ev_re_login& e) : base(s, "state_registering", e)
{
    s.start_protocol_register();
}

state_registering::state_registering(system& s, const event::ev_auth_response& e) : base(s, "state_registering", e)
{
    line("%s", "state_registering::state_registering ev_auth_response");
    tag_st_auth_response response{e.custom.content.getList(), e.custom.headers.getList()};
    // The authorized REGISTER is guarded by the login time as the first one was: a server that
    // stays silent ends the attempt instead of leaving it waiting.
    s.start_login_timer();
    // On false no server reply can be expected, so the failure is reported to the machine itself
    // and takes the same way out as a refusal. The cleanup entry then clears the timer started
    // above.
    if (!st_protocol_register_auth_response(s.m_ProtocolHandle, &response)) {
        line("st_protocol_register AUTH UNSUCCESSFUL: %s", e.name);
        s.report_register_fail_self(ST_REGISTER_FAIL_NO_CHALLENGE);
    }
}

void state_registering::register_at_address(system& s) const
{
    // A failed reset is posted as an event because the change of state comes from the transition
    // list: ev_domain_fail leads back to state_register_required.
    if (s.reset_login_params())
        s.start_protocol_register();
    else
        s.report_self(event::ev_domain_fail{});
}

void state_registering::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("%s", "state_registering::on_event ev_set_pinhole");
    s.handle_set_pinhole_value(e.duration, false);
}

void state_registering::on_event(system& s, const event::domain_resolution& e) const
{
    orvlog_status(get_service_name(), name(), "on_event: %s, system=[%p]", e.name, static_cast<const void*>(&s));
    // The generation in the event lets an answer to an earlier lookup be told from the current
    // one. On false no REGISTER is started and the state stays as it is.
    if (s.take_domain_resolution(e))
        register_at_address(s);
}

// state_authenticating

state_authenticating::state_authenticating(system& s, const event::ev_auth_challenge& e)
    : catch_all("state_authenticating: UNHANDLED-EVENT", s, "state_authenticating", e)
{
    line("%s", "state_authenticating::state_authenticating ev_auth_challenge");
    // The wait is now for the application and not for the server, so the login time must not run
    // out during it; the entry from ev_auth_response starts it again.
    s.stop_login_timer();
    s.mark_all_ports(true); // a failure after a challenge never moves to another port
    tag_pod_string challenge = rmp::pod_view(e.challenge);
    s.signal(ST_REG_CHALLENGE, &challenge);
}

void state_authenticating::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("%s", "state_authenticating::on_event ev_set_pinhole");
    s.handle_set_pinhole_value(e.duration, false);
}

// state_registered

state_registered::state_registered(system& s, const event::ev_register_ok& e) : base(s, "state_registered", e)
{
    line("state_registered::on_event[Enter]: %s", e.name);
    // Taken over before handle_register_ok, so that what it sets up can rest on the values of this
    // answer.
    s.take_register_ok(e);
    s.stop_login_timer();
    s.handle_register_ok();
    tag_st_reg_registered_info info{rmp::pod_view(e.local_address), e.port, {}};
    e.custom.get(info.custom);
    s.signal(ST_REG_REGISTERED, &info);
    orvlog_status(get_service_name(), name(), "state_registered::on_event[Exit]: %s, Server Port<%d>", e.name,
                  static_cast<int>(e.port));
}

state_registered::state_registered(system& s, const event::ev_incoming_session& e) : base(s, "state_registered", e)
{
    line("state_registered: %s", e.name);
    take_incoming_session(s, e);
}

// A further ok, such as the answer to a refresh, is logged and no more: its values are not taken
// over and ST_REG_REGISTERED is not signalled again.
void state_registered::on_event(system&, const event::ev_register_ok& e) const
{
    line("state_registered::on_event: %s", e.name);
}

void state_registered::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("state_registered: %s", e.name);
    // The flag is true here and false in the other states that react to this event, which tells
    // the system whether a registration stands.
    s.handle_set_pinhole_value(e.duration, true);
}

void state_registered::on_event(system& s, const event::ev_refresh& e) const
{
    line("state_registered: %s", e.name);
    // The refresh runs without leaving the state. If it is refused, ev_register_fail moves the
    // machine to state_network_fail_cleanup and not to the login failure path.
    s.handle_re_register();
}

void state_registered::on_event(system& s, const event::ev_pinhole& e) const
{
    line("state_registered: %s", e.name);
    s.handle_pinhole();
}

// state_unregistering

state_unregistering::state_unregistering(system& s, const event::ev_logout& e)
    : catch_all("state_unregistering: UNHANDLED-EVENT", s, "state_unregistering", e)
{
    line("state_unregistering: %s", e.name);
    // The order matters: cleared after the unregistration has started, the timers would include
    // the one behind ev_unregister_timeout, and a silent server would leave the machine waiting
    // here.
    s.disable_all_timers();
    s.start_protocol_unregister(cause_logout);
}

state_unregistering::state_unregistering(system& s, const event::ev_incoming_session& e)
    : catch_all("state_unregistering: UNHANDLED-EVENT", s, "state_unregistering", e)
{
    line("state_unregistering: %s", e.name);
    take_incoming_session(s, e);
}

void state_unregistering::on_event(system& s, const event::ev_pinhole& e) const
{
    line("state_unregistering: %s", e.name);
    // A tick queued before the logout can still arrive. It must not keep the registration alive
    // any more, so the timer is stopped again and handle_pinhole is not called; the refresh below
    // is treated alike.
    s.stop_pinhole_timer();
}

void state_unregistering::on_event(system& s, const event::ev_refresh& e) const
{
    line("state_unregistering: %s", e.name);
    s.stop_re_register_timer();
}

// state_register_fail_cleanup

state_register_fail_cleanup::state_register_fail_cleanup(system& s, const event::ev_register_fail& e)
    : catch_all("state_register_fail_cleanup: UNHANDLED-EVENT", s, "state_register_fail_cleanup", e)
{
    line("%s", "ev_register_fail");
    s.m_RegisterFailReason = system::protocol2register_fail_reason(e.reason);
    s.m_RetryAfter = e.retry_after;
    // For a reason that another port cannot cure, the ports are used up, so that
    // process_register_fail_report finds none left to try.
    if (!system::register_retry_applicable(e.reason)) {
        line("%s", "Setting all ports Used");
        s.mark_all_ports(true);
    }
    // A Retry-After rules out the next port even where the reason alone would allow it. With a
    // value of 30 the ports are marked used and the 30 stays in the system for the failure report.
    if (s.m_RetryAfter != 0) {
        orvlog_status(get_service_name(), name(), "RetryAfter=%d; Setting all ports Used", static_cast<int>(s.m_RetryAfter));
        s.mark_all_ports(true);
    }
    s.disable_all_timers();
    s.start_protocol_unregister(cause_register_fail);
}

state_register_fail_cleanup::state_register_fail_cleanup(system& s, const event::ev_connection_fail& e)
    : catch_all("state_register_fail_cleanup: UNHANDLED-EVENT", s, "state_register_fail_cleanup", e)
{
    line("%s", "state_register_fail_cleanup::state_register_fail_cleanup ev_connection_fail");
    s.m_RegisterFailReason = ST_REG_FAIL_LINK;
    // The link itself failed, so the remaining ports are not tried.
    s.mark_all_ports(true);
    s.disable_all_timers();
    s.start_protocol_unregister(cause_register_fail);
}

state_register_fail_cleanup::state_register_fail_cleanup(system& s, const event::ev_register_timeout& e)
    : catch_all("state_register_fail_cleanup: UNHANDLED-EVENT", s, "state_register_fail_cleanup", e)
{
    line("%s", "state_register_fail_cleanup::state_register_fail_cleanup ev_register_timeout");
    // Unlike the two entries above, this one leaves the ports as they are, so after mere silence a
    // port not yet marked can still be tried. Once a challenge has come they are marked already,
    // and the timeout is then final.
    s.m_RegisterFailReason = ST_REG_FAIL_NO_ANSWER;
    s.disable_all_timers();
    s.start_protocol_unregister(cause_register_fail);
}

void state_register_fail_cleanup::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("%s", "state_register_fail_cleanup::on_event ev_set_pinhole");
    s.handle_set_pinhole_value(e.duration, false);
}

// The attempt is already being taken down, so a lost link changes nothing: the state stays until
// the unregistration is answered or times out.
void state_register_fail_cleanup::on_event(system&, const event::ev_connection_fail&) const
{
    line("%s", "state_register_fail_cleanup: ev_connection_fail - UNHANDLED...");
}

// state_register_failed

state_register_failed::state_register_failed(system& s, const event::ev_unregister_ok& e)
    : catch_all("state_register_failed: UNHANDLED-EVENT", s, "state_register_failed", e)
{
    line("state_register_failed: %s", e.name);
    s.stop_unregister_timer();
    s.process_register_fail_report();
}

state_register_failed::state_register_failed(system& s, const event::ev_unregister_fail& e)
    : catch_all("state_register_failed: UNHANDLED-EVENT", s, "state_register_failed", e)
{
    line("state_register_failed: %s", e.name);
    s.stop_unregister_timer();
    s.process_register_fail_report();
}

// Comes after a timeout, whose cleanup has stopped the unregister timer already; the two entries
// above must do it themselves.
state_register_failed::state_register_failed(system& s, const event::ev_unregister_fail_cleanup_ok& e)
    : catch_all("state_register_failed: UNHANDLED-EVENT", s, "state_register_failed", e)
{
    line("state_register_failed: %s", e.name);
    s.process_register_fail_report();
}

void state_register_failed::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("state_register_failed: %s", e.name);
    s.handle_set_pinhole_value(e.duration, false);
}

// state_network_fail_cleanup

state_network_fail_cleanup::state_network_fail_cleanup(system& s, const event::ev_connection_fail& e)
    : base(s, "state_network_fail_cleanup", e)
{
    s.m_NetworkFailReason = system::protocol2network_fail_reason(e.reason);
    s.disable_all_timers();
    // Done for a lost link but not for a refused refresh, whose entry below leaves the value
    // alone.
    s.remove_pinhole_value();
    s.start_protocol_unregister(cause_network);
    // The age of the lost registration in seconds: with m_RegisteredTime at 1000 and the clock at
    // 1600, 600 is passed on.
    s.reg_log_connection_alive_stats(std::time(nullptr) - s.m_RegisteredTime);
}

state_network_fail_cleanup::state_network_fail_cleanup(system& s, const event::ev_register_fail& e)
    : base(s, "state_network_fail_cleanup", e)
{
    // Fixed, whatever e.reason says: the network reasons have this one value for a refresh refused
    // while registered.
    s.m_NetworkFailReason = 4;
    s.disable_all_timers();
    s.start_protocol_unregister(cause_network);
}

void state_network_fail_cleanup::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("%s", "state_network_fail_cleanup::on_event ev_set_pinhole");
    s.handle_set_pinhole_value(e.duration, false);
}

// state_network_failed

void state_network_failed::report(system& s, const char* event, bool stop_timer) const
{
    line("state_network_failed: %s", event);
    if (stop_timer)
        s.stop_unregister_timer();
    s.process_network_fail_report();
}

state_network_failed::state_network_failed(system& s, const event::ev_connection_fail& e)
    : catch_all("state_network_failed: UNHANDLED-EVENT", s, "state_network_failed", e)
{
    report(s, e.name, false);
}

state_network_failed::state_network_failed(system& s, const event::ev_unregister_ok& e)
    : catch_all("state_network_failed: UNHANDLED-EVENT", s, "state_network_failed", e)
{
    report(s, e.name, true);
}

state_network_failed::state_network_failed(system& s, const event::ev_unregister_fail& e)
    : catch_all("state_network_failed: UNHANDLED-EVENT", s, "state_network_failed", e)
{
    report(s, e.name, true);
}

state_network_failed::state_network_failed(system& s, const event::ev_network_error_cleanup_ok& e)
    : catch_all("state_network_failed: UNHANDLED-EVENT", s, "state_network_failed", e)
{
    report(s, e.name, false);
}

void state_network_failed::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("state_network_failed: %s", e.name);
    s.handle_set_pinhole_value(e.duration, false);
}

// state_register_stop_cleanup

state_register_stop_cleanup::state_register_stop_cleanup(system& s, const event::stop& e)
    : catch_all("state_register_stop_cleanup: UNHANDLED-EVENT", s, "state_register_stop_cleanup", e)
{
    line("state_register_stop_cleanup: %s", e.name);
    // Set before the unregistration starts, so that start_protocol_unregister already runs with
    // the stop known.
    s.m_StopRequested = true;
    s.disable_all_timers();
    s.start_protocol_unregister(cause_stop);
}

// The stop goes on whether or not the link holds; the unregistration's answer or its timeout still
// decides when state_idle is reached.
void state_register_stop_cleanup::on_event(system&, const event::ev_connection_fail&) const
{
    line("%s", "state_register_stop_cleanup: ev_connection_fail - UNHANDLED");
}

// state_unregister_timeout_cleanup

state_unregister_timeout_cleanup::state_unregister_timeout_cleanup(system& s, const event::ev_unregister_timeout& e)
    : catch_all("state_unregister_timeout_cleanup: UNHANDLED-EVENT", s, "state_unregister_timeout_cleanup", e)
{
    line("state_unregister_timeout_cleanup: %s", e.name);
    s.stop_unregister_timer();
    // The server stayed silent, so the protocol's registration is dropped on this side without its
    // answer.
    s.destroy_protocol_register();
    // Posted and not handled on the spot, because the cause is evaluated in the reaction to this
    // event; a stop can still come in between and end the machine.
    s.report_self(event::ev_unregister_cleanup_ok{}, "system::report_unregister_cleanup_ok_self");
}

void state_unregister_timeout_cleanup::on_event(system& s, const event::ev_set_pinhole& e) const
{
    line("%s", "state_unregister_timeout_cleanup: ev_set_pinhole");
    s.handle_set_pinhole_value(e.duration, false);
}

void state_unregister_timeout_cleanup::on_event(system&, const event::ev_unregister_ok&) const
{
    line("%s", "state_unregister_timeout_cleanup: unregister_ok UNHANDLED...");
}

void state_unregister_timeout_cleanup::on_event(system&, const event::ev_unregister_fail&) const
{
    line("%s", "state_unregister_timeout_cleanup: unregister_fail UNHANDLED...");
}

void state_unregister_timeout_cleanup::on_event(system& s, const event::ev_unregister_cleanup_ok& e) const
{
    line("ev_unregister_cleanup_ok: %s", e.name);
    // The cause of the unregistration decides where the machine goes. For an unanswered logout it
    // is cause_logout: ev_logout_cleanup_ok is posted, the transition list leads to
    // state_register_required, and that entry calls process_logout_fail_report.
    switch (s.m_UnregisterCause) {
    case cause_register_fail:
        s.report_self(event::ev_unregister_fail_cleanup_ok{}, "system::report_unregister_fail_cleanup_ok_self");
        break;
    case cause_stop:
        s.report_self(event::ev_register_stop_cleanup_ok{}, "system::report_register_stop_cleanup_ok_self");
        break;
    case cause_logout:
        s.report_self(event::ev_logout_cleanup_ok{}, "system::report_logout_cleanup_ok_self");
        break;
    case cause_network:
        s.report_self(event::ev_network_error_cleanup_ok{}, "system::report_network_error_cleanup_ok_self");
        break;
    default:
        orvlog_error(get_service_name(), name(), "%s", "state_unregister_timeout_cleanup UNREGISTER_CAUSE_ERROR!!!");
        break;
    }
    // The cause is used up. Clearing it keeps it from being taken for the cause of a later
    // cleanup; the next unregistration brings its own.
    s.m_UnregisterCause = cause_none;
}

} // namespace st_reg::fsm
