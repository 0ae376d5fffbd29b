#include "prlsdk/prlsdk/system_states.h"

#include <exception>
#include <stdexcept>

#include "orvlog/orvlog.h"

namespace prlsdk::fsm::state {
namespace {

void trace(const char* where, const char* event, const system& s)
{
    orvlog_status(s_log_module, where, "on_event: %s, system=[%p]", event, static_cast<const void*>(&s));
}

} // namespace

void base::on_event(system& s, const ev::api::register_callback& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    try {
        s.host_callbacks().add(e.callback, e.user);
        e.completion->complete(true);
    } catch (const std::exception&) {
        e.completion->complete(false);
    }
}

void base::on_event(system& s, const ev::api::unregister_callback& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.host_callbacks().remove(e.callback, e.user);
    e.completion->complete(true);
}

void base::on_event(system& s, const ev::api::log_level& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.logs().setLevel(e.value);
}

void base::on_event(system& s, const ev::api::set_default_devices& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_default_devices(e);
}

void base::on_event(system& s, const ev::api::set_default_ringtone& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_default_ringtone(e.value);
}

void base::on_event(system& s, const ev::api::set_default_ringing_info& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_default_ringing_info(e.value);
}

void base::on_event(system& s, const ev::api::detect_bw& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.detect_bandwidth();
}

void base::on_event(system& s, const ev::api::detect_bw_result& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.report_bandwidth(e);
}

void base::on_event(system& s, const ev::notify_call_stats& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.update_call_stats(e);
}

void startup_states::on_event(system& s, const ev::session_stopped& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.on_session_stopped(e.session);
}

void startup_states::on_event(system& s, const ev::api::destroy_session& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.destroy_session(e.value, true);
}

void ready_states::on_event(system& s, const ev::stacct::account_info& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.notify_account_info(e.text);
}

start::start(system& s) : base(s, "start")
{
    try {
        s.start();
    } catch (const std::exception& error) {
        // Without its services the SDK cannot sign in; it still stops, and the host hears of the
        // failure when it asks for the sign-in.
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "the services cannot start: %s", error.what());
    }
}

login::login(system& s, const ev::api::start& e) : startup_states(s, "login", e)
{
    s.report_status(1, 1);
    if (s.registration() == nullptr) {
        s.report_status(3, 1);
        return;
    }
    s.login();
}

login::login(system& s, const ev::relogin_timeout& e) : startup_states(s, "login", e)
{
    s.login();
}

challenge_reply::challenge_reply(system& s, const ev::streg::authenticating& e)
    : startup_states(s, "challenge_reply", e)
{
    tag_pod_string challenge = rmp::pod_view(e.challenge);
    s.report(2, &challenge);
}

authenticate::authenticate(system& s, const ev::api::challenge_reply& e) : startup_states(s, "authenticate", e)
{
    try {
        s.challenge_reply(e.first_cookie, e.second_cookie, e.crumb, e.cookie_text, e.auth_type);
    } catch (const std::invalid_argument& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", error.what());
        s.report_status(3, 1);
    }
}

idle::idle(system& s, const ev::streg::login_ok& e) : ready_states(s, "idle", e)
{
    s.login_success(e.local_address, e.server_port);
    for (const auto& [handle, session] : s.get_sessions())
        session->post(e);
    s.report_status(1, 2);
}

void idle::on_event(system& s, const ev::nat_type_detected& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.set_nat_type(e.type, e.address);
}

void idle::on_event(system& s, const ev::nat_type_detection_error& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.nat_failed();
}

relogin::relogin(system& s, const ev::streg::network_error& e) : startup_states(s, "relogin", e)
{
    enter(s);
}

relogin::relogin(system& s, const ev::streg::login_failed& e) : startup_states(s, "relogin", e)
{
    enter(s);
}

void relogin::enter(system& s)
{
    s.logout();
    if (s.login_attempts() > 1)
        s.report_status(3, 1);
}

relogin_timeout::relogin_timeout(system& s, const ev::streg::logout_ok& e) : startup_states(s, "relogin_timeout", e)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "*** the relogin attempt=[%u]", s.login_attempts());
    int64_t delay = -1; // with a proxy the login waits for an outgoing call or the stop
    if (s.get_settings().proxy.kind == 0) {
        const uint32_t timeout = s.get_settings().get_relogin_timeout(s.login_attempts());
        delay = timeout;
        timer_ = std::make_shared<orvcl::sf::event_timer<ev::relogin_timeout>>(
            s.queue(), ev::relogin_timeout(), static_cast<int>(std::min<uint32_t>(timeout, INT32_MAX)));
    }
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "*** the relogin timeout=[%lld]", static_cast<long long>(delay));
}

void relogin_timeout::on_event(system& s, const ev::api::initiate_outgoing_session& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.queue().post(ev::relogin_timeout());
}

shutdown::shutdown(system& s, const ev::api::stop& e)
    : sm::state(s_log_module, "*", "shutdown", &s, e.name),
      stop_timer_(s.queue(), ev::sdk_stopped(), s.get_settings().shutdown_timeout)
{
    for (const auto& [handle, session] : s.get_sessions()) {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "destroy session: system=[%p], type=[%d], state=[%d]",
                      session->get_system_pointer(), session->get_type(), session->call_state);
        s.destroy_session(handle, false);
    }
    if (s.get_sessions().empty())
        s.queue().post(ev::sdk_stopped());
}

void shutdown::on_event(system& s, const ev::notify_call_stats& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.update_call_stats(e);
}

void shutdown::on_event(system& s, const ev::session_stopped& e)
{
    trace(__PRETTY_FUNCTION__, e.event_name().c_str(), s);
    s.on_session_stopped(e.session);
    if (s.get_sessions().empty())
        s.queue().post(ev::sdk_stopped());
}

final::final(system& s, const ev::api::stop& e) : base(s, "final", e)
{
    enter(s);
}

final::final(system& s, const ev::sdk_stopped& e) : base(s, "final", e)
{
    enter(s);
}

void final::enter(system& s)
{
    s.stop();
    s.mark_finished();
    s.final_event().set();
}

} // namespace prlsdk::fsm::state
