/*
 * Answers the calls that join a conference and ends them together. A call arrives as an
 * add_incoming event in the ready state, is given the mix, its settings and its media, is recorded
 * in in_sessions, and is then told to accept through its own queue. When it later asks for its
 * connect acknowledgement, the request is matched against that record. The stop event leads to the
 * final state, whose constructor runs system::stop, while service::stop waits for the end on the
 * caller's thread.
 */
#include "prlsdk/prlsdk/mixer_service.h"

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"

namespace prlsdk::mixer {
namespace {

const char* const s_log_context = "mixer";

} // namespace

system::system(orvcl::smx::event_queue& queue, const service_create_info& info)
    : light_system(queue, s_log_module, "*"), priority(info.priority), stats(info.stats), mix(info.mix)
{
    orvlog_status(s_log_module, s_log_context, "created");
}

system::~system()
{
    orvlog_status(s_log_module, s_log_context, "exit");
    in_sessions.clear();
}

void system::stop()
{
    stop_in_sessions();
    signal(mixer_finished_code, nullptr);
    // Set before the event, so that a thread woken by it already finds the flag true and a further
    // service::stop returns at its first check.
    finished = true;
    final_event().set();
}

void system::stop_in_sessions()
{
    // A stop alone ends a call's machine without a word to its caller: each call is hung up
    // first, so that its caller's call ends too.
    for (const tag_in_sess_rec& record : in_sessions) {
        record.session->post(prlsdk::fsm::event::api::hangup(nullptr));
        record.session->stop_session();
    }
    // Added once per stop, however many calls are held, and not at all for a mixer that holds
    // none.
    if (!in_sessions.empty())
        callstat_addstats(stats, 504, "TRUE");
}

void system::process_add_incoming(const prlsdk::fsm::event::conf::add_incoming& e)
{
    if (!e.service)
        return;
    auto call = std::make_shared<incoming_session>();
    call->manager_queue = &queue();
    call->service = e.service;
    // The conference's identifier lets any caller who knows it join without the host's consent:
    // this line is the trace of who did.
    const in::service_create_info& info = e.service->create_info();
    orvlog_status(s_log_module, s_log_context, "answering a conference call: caller=[%s], conf_id=[%s]",
                  info.get_from_number().c_str(), info.conf_id.c_str());
    e.service->get_system().in_info->mix = mix; // before the call's machine starts
    call->start_session();
    // A copy, so that a relay server named by the call itself replaces the event's one for this
    // call alone.
    prlsdk::settings settings = e.settings;
    const std::string relay = call->get_relay_server();
    if (!relay.empty())
        settings.relay_server = relay;
    call->post(prlsdk::fsm::event::update_settings(settings));
    // The media are set one by one and applied by a single update at the end; with an empty list
    // neither event is posted.
    if (!e.media_list.entries.empty()) {
        for (const media_info_ptr& media : e.media_list.entries)
            call->post(prlsdk::fsm::event::api::set_media(nullptr, 1, media));
        call->post(prlsdk::fsm::event::api::update_media(nullptr, prlsdk::fsm::event::api::update_media_change));
    }
    // Recorded before it is asked to accept, because process_incoming_connect_ack answers only
    // calls it finds in in_sessions.
    add_in_session_entry(call);
    call->post(prlsdk::fsm::event::api::incoming_ack());
    call->post(prlsdk::fsm::event::api::accept_incoming());
}

void system::process_incoming_connect_ack(session_base* session)
{
    for (const tag_in_sess_rec& record : in_sessions) {
        // The event's pointer is only compared, not followed, so a session the mixer does not hold
        // is ignored.
        if (record.session.get() == session) {
            record.session->post(prlsdk::fsm::event::api::connect_ack(session, 0));
            return;
        }
    }
}

void system::add_in_session_entry(std::shared_ptr<incoming_session> session)
{
    in_sessions.push_back({std::move(session)});
}

void service::stop()
{
    if (get_system().finished)
        return;
    orvcl::sf::fire(*this, prlsdk::fsm::event::api::stop{});
    // The machine handles this request on its own thread, so a call to stop from that thread would
    // wait for itself.
    wait_final(&get_system(), -1);
}

namespace fsm {

void ready::on_event(system& s, const ev::notify_session_state& e)
{
    switch (e.state) {
    case 5:
        orvlog_status(s_log_module, s_log_context, "MixerService - NotifySession [prlsdk_request_connect_ack]");
        s.process_incoming_connect_ack(e.session);
        break;
    case 10:
        orvlog_status(s_log_module, s_log_context, "MixerService - NotifySession released, Ctx=%p",
                      static_cast<void*>(e.session));
        break;
    default:
        orvlog_status(s_log_module, s_log_context, "MixerService - NotifySession State=%d, Ctx=%p", e.state,
                      static_cast<void*>(e.session));
        break;
    }
}

void final::on_event(system& s, const sm::any_event& e)
{
    orvlog_status(s_log_module, s_log_context, "unexpected event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

} // namespace fsm

} // namespace prlsdk::mixer
