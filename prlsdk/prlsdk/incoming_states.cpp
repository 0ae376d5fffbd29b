#include "prlsdk/prlsdk/incoming_states.h"

#include "orvlog/orvlog.h"

namespace prlsdk::in::fsm {
namespace {

void trace(const char* where, const char* event, const system& s)
{
    orvlog_status(s_log_module, where, "on_event: %s, system=[%p]", event, static_cast<const void*>(&s));
}

// The relay allocation data the invitation brought is enough for every medium: the streams look
// for their connection data and the machine moves on before anything else queued.
void fetch_or_discover(system& s)
{
    if (!s.relay_tokens_in_hand()) {
        s.send_allocation_info_request();
        return;
    }
    s.discover_connection_info();
    s.queue().post(ev::go_next{}, orvcl::smx::priority::high);
}

void connection_info(system& s, const ev::rmnet::connection_info& e)
{
    s.set_stream_connection_info(e.component == 0, e.stream, e.info);
}

void accept_when_ready(system& s)
{
    if (s.is_connection_info_ready())
        s.accept();
}

} // namespace

void start::on_event(system& s, const ev::api::set_ringing_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.set_ringing_info(e.value);
}

startup::startup(system& s, const ev::api::start& e) : presenting_states(s, "startup", e) { s.start(); }

void startup::on_event(system& s, const ev::api::set_ringing_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.set_ringing_info(e.value);
}

alerting::alerting(system& s, const ev::api::incoming_ack& e) : presenting_states(s, "alerting", e), system_(s)
{
    const st_session_media_params none{};
    st_session_ring_incoming(s.signalling->session(), &none);
    // With the relay data in hand, the answer's streams are built and gather while the call rings
    // (the caller's ringing goes first): the answer then waits only for what is left of it.
    if (s.relay_tokens_in_hand())
        s.prepare_streams();
    s.start_ringing();
    s.signal_state(3);
}

alerting::~alerting() { system_.stop_ringing(); }

void alerting::on_event(system& s, const ev::api::set_ringing_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    s.stop_ringing();
    s.set_ringing_info(e.value);
    s.start_ringing();
}

void alerting::on_event(system& s, const ev::api::ringer_cmd& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    if (e.value != 0) {
        s.start_ringing();
        s.signal_info(42);
    } else {
        s.stop_ringing();
        s.signal_info(41);
    }
}

void alerting::on_event(system& s, const ev::rmnet::connection_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    connection_info(s, e);
}

wait_allocation_info::wait_allocation_info(system& s, const ev::api::accept_incoming& e)
    : presenting_states(s, "wait_allocation_info", e)
{
    fetch_or_discover(s);
}

void wait_allocation_info::on_event(system& s, const ev::rmnet::connection_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    connection_info(s, e);
}

accepting::accepting(system& s, const ev::go_next& e) : base_state(s, "accepting", e) { accept_when_ready(s); }

accepting::accepting(system& s, const ev::sts::allocation_info& e) : base_state(s, "accepting", e)
{
    s.set_allocation_info(e.tokens, e.peer_user_agent, e.pstn);
    s.discover_connection_info();
    accept_when_ready(s);
}

void accepting::on_event(system& s, const ev::rmnet::connection_info& e)
{
    trace(__PRETTY_FUNCTION__, e.name, s);
    connection_info(s, e);
    accept_when_ready(s);
}

connect_ack::connect_ack(system& s, const ev::sts::accept_ack& e) : base(s, "connect_ack", e)
{
    s.connect_time = std::time(nullptr);
    s.connect_streams();
    s.notify_connect_ack({});
}

hangup::hangup(system& s, const ev::api::hangup& e) : base_state(s, "hangup", e)
{
    st_session_terminate(s.signalling->session());
}

void hangup::on_event(system& s, const sm::any_event& e)
{
    if (e.id >= ev::sts::released::id && e.id <= ev::sts::remote_update_fail::id)
        return; // late signalling results
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "unexpected event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

decline::decline(system& s, const ev::sts::allocation_failed& e) : base_state(s, "decline", e) { s.decline(6); }

decline::decline(system& s, const ev::api::hangup& e) : base_state(s, "decline", e) { s.decline(5); }

decline::decline(system& s, const ev::api::decline_incoming& e) : base_state(s, "decline", e) { s.decline(e.value); }

play_disconnect::play_disconnect(system& s, const ev::sts::released& e)
    : base_state(s, "play_disconnect_base", e), system_(s)
{
    s.end_time = std::time(nullptr);
    s.play_disconnect();
    try {
        s.notify_released(e);
    } catch (...) {
        s.stop_disconnect(); // the state never existed: its exit does not run
        throw;
    }
}

play_disconnect::~play_disconnect() { system_.stop_disconnect(); }

void play_disconnect::on_event(system& s, const sm::any_event& e)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "ignored event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

final::final(system& s, const ev::sts::released& e) : final_shared(s, "final_base", e)
{
    s.notify_released(e);
    end(s);
}

final::final(system& s, const ev::api::stop& e) : final_shared(s, "final_base", e) { end(s); }

final::final(system& s, const ev::play_disconnect_done& e) : final_shared(s, "final_base", e) { end(s); }

} // namespace prlsdk::in::fsm
