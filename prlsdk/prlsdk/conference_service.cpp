/*
 * Runs a conference from start to its end: state constructors do the work of entering a state, and
 * on_event methods handle what arrives while it lasts. Once connected, the end goes in order
 * through the mixer's release and the outgoing call's release to final; a stop in an earlier state
 * leads straight to final. The states share the system object, whose stopping flag decides how the
 * release ends and whether the host is told.
 */
#include "prlsdk/prlsdk/conference_service.h"

#include "orvlog/orvlog.h"

namespace prlsdk::conf {

template class service_of<system>;

} // namespace prlsdk::conf

namespace prlsdk::conf::fsm {
namespace {

const char* const s_log_context = "conf";

void trace(const char* event, const system& s)
{
    orvlog_status(s_log_module, s_log_context, "on_event: %s, system=[%p]", event, static_cast<const void*>(&s));
}

void pass_on(system& s, const ev::notify_session_state& e)
{
    orvlog_status(s_log_module, s_log_context, "outgoing call state=[%d]", e.state);
    // The host receives the address of this copy, which is gone once the signal call has returned.
    ev::notify_session_state copy = e;
    s.signal(signal_session_state, &copy);
}

} // namespace

void base::on_event(system& s, const ev::api::set_media& e)
{
    trace(e.name, s);
    s.set_media(e.enable != 0, e.media);
    // Without them the outgoing call would invite with no media.
    s.post_out(ev::api::set_media(nullptr, e.enable, e.media));
}

void base::on_event(system& s, const ev::api::update_media& e)
{
    trace(e.name, s);
    s.commit_media();
}

void passing_states::on_event(system& s, const ev::notify_session_state& e) { pass_on(s, e); }

startup::startup(system& s, const ev::api::start& e) : passing_states(s, "startup", e)
{
    s.do_start();
    s.notify_state(1, 0);
}

sess_connecting::sess_connecting(system& s, const ev::api::initiate_outgoing_session& e)
    : passing_states(s, "sess_connecting", e)
{
    // Without start_flag nothing is requested, and the state just waits for the acknowledgement or
    // the end.
    if (s.conf_info->start_flag)
        s.request_allocation_info();
}

connected::connected(system& s, const ev::api::connect_ack& e) : base(s, "connected", e)
{
    s.process_connect_ack(e.session, e.value);
    // Callers held back in the earlier states are let in after the acknowledgement has been
    // processed.
    s.admit_held_incoming();
}

void connected::on_event(system& s, const ev::notify_session_state& e)
{
    if (e.session != s.out_session.get()) {
        orvlog_error(s_log_module, s_log_context, "conf::prlsdk::conf::system::process_out_session_state() - Invalid Session");
        return;
    }
    if (e.state != 10) {
        pass_on(s, e);
        return;
    }
    // State 10 is not passed to the host here. It becomes a hangup posted to the conference
    // itself, so that the mixer is released first.
    s.out_released = true;
    s.queue().post(ev::api::hangup(nullptr));
}

void connected::on_event(system& s, const ev::conf::mixer_status& e) { trace(e.name, s); }

mixer_release::mixer_release(system& s, const ev::api::hangup& e) : releasing_states(s, "hangup", e)
{
    s.stop_mixer_service();
}

mixer_release::mixer_release(system& s, const ev::api::stop& e) : releasing_states(s, "hangup", e)
{
    s.stopping = true;
    s.stop();
}

void mixer_release::on_event(system& s, const ev::api::stop& e)
{
    trace(e.name, s);
    // The release is already under way, so the stop is just noted for sess_release to act on.
    s.stopping = true;
}

sess_release::sess_release(system& s, const ev::conf::mixer_finished& e) : releasing_states(s, "hangup", e)
{
    s.hangup_out_sess();
}

void sess_release::on_event(system& s, const ev::notify_session_state& e)
{
    pass_on(s, e);
    // After a plain hangup the state stays here even when the outgoing call has ended, until a
    // stop arrives. With stopping set, state 10 or 11 of that call finishes the conference.
    if (s.stopping && e.session == s.out_session.get() && (e.state == 10 || e.state == 11))
        s.queue().post(ev::conf::out_sess_finished{});
}

final::final(system& s, const ev::api::stop& e) : state(s, "final", e) { enter(s, false); }

final::final(system& s, const ev::api::hangup& e) : state(s, "final", e) { enter(s, true); }

// sess_release posts this event when stopping is set, and then the host gets no further state 10.
final::final(system& s, const ev::conf::out_sess_finished& e) : state(s, "final", e) { enter(s, !s.stopping); }

void final::enter(system& s, bool notify)
{
    s.end_time = std::time(nullptr);
    s.stop();
    if (notify)
        s.notify_state(10, release_local_hangup);
    // These two come last and in this order: a thread waiting in the service's stop may go on once
    // the event is set, and by then the host has been told.
    s.ended = true;
    s.final_event().set();
}

void final::on_event(system& s, const ev::api::stop& e)
{
    trace(e.name, s);
    s.stop();
}

void final::on_event(system& s, const sm::any_event& e)
{
    orvlog_status(s_log_module, s_log_context, "the final state: unexpected event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

} // namespace prlsdk::conf::fsm
