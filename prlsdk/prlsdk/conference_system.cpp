#include "prlsdk/prlsdk/conference_system.h"

#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/flux_audio_engine.h"
#include "prldm/callstat/callstat.h"

namespace prlsdk::conf {
namespace {

const char* const s_log_context = "conf";
// The caller hears that the conference is not available.
constexpr int32_t s_refuse_cause = 1;

const char* caller_of(const fsm::event::conf::add_incoming& e)
{
    return e.service->create_info().get_from_number().c_str();
}

} // namespace

system::system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info)
    : session_system(info, queue), conf_info(std::move(info))
{
}

system::~system()
{
    out_session.reset();
    mixer.reset();
}

std::shared_ptr<out::service> system::make_out_service(std::shared_ptr<out::service_create_info> info)
{
    return std::make_shared<out::service>(std::move(info));
}

void system::create_objects()
{
    const service_create_info& c = *conf_info;
    auto info = std::make_shared<out::service_create_info>(ST_SESSION_DIR_OUTGOING, c.thread_priority, c.protocol,
                                                           c.sdk_settings, c.local_address, c.nat_type);
    info->from = c.from;
    info->to = c.to;
    info->custom_data = c.custom_data;
    info->logged_in = c.logged_in;
    auto call = std::make_shared<outgoing_session>();
    call->manager_queue = &queue();
    call->service = make_out_service(std::move(info));
    call->callback_handle = call->service->register_callback(&outgoing_session::on_event_static, call.get());
    out_session = std::move(call);
    start_mixer_service();
}

void system::start_mixer_service()
{
    if (!mix)
        mix = std::make_shared<flux::audio::conference>();
    mixer = std::make_shared<mixer::service>(mixer::service_create_info{conf_info->thread_priority, stats, mix});
    mixer_cb_handle = orvcl::sf::register_callback(*mixer, &system::mixer_cb, this);
    mixer->get_queue().post(fsm::event::api::start{});
}

void system::stop_mixer_service()
{
    mixer->stop();
    if (mixer_cb_handle != nullptr)
        orvcl::sf::unregister_callback(*mixer, mixer_cb_handle);
    mixer_cb_handle = nullptr;
}

void system::stop()
{
    for (const fsm::event::conf::add_incoming& e : held_incoming)
        refuse_incoming(e);
    held_incoming.clear();
    log_session_config_stats();
    stop_mixer_service();
    post_out(fsm::event::api::stop{});
}

void system::log_session_config_stats()
{
    callstat_addstats(stats, 51, "CONF");
    callstat_addstats(stats, 53, "CALLER");
    callstat_addstats(stats, 54, conf_info->get_from_number().c_str());
}

void system::hangup_out_sess()
{
    if (out_released)
        notify_state(10, release_by_signalling);
    else
        post_out(fsm::event::api::hangup(nullptr));
}

void system::process_add_incoming(const fsm::event::conf::add_incoming& e) { mixer->get_queue().post(e); }

void system::hold_incoming(const fsm::event::conf::add_incoming& e)
{
    if (!e.service)
        return;
    orvlog_status(s_log_module, s_log_context, "not connected yet: caller=[%s] waits", caller_of(e));
    held_incoming.push_back(e);
}

void system::admit_held_incoming()
{
    for (const fsm::event::conf::add_incoming& e : held_incoming)
        process_add_incoming(e);
    held_incoming.clear();
}

void system::refuse_incoming(const fsm::event::conf::add_incoming& e)
{
    if (!e.service)
        return;
    orvlog_error(s_log_module, s_log_context, "the conference has ended: caller=[%s] refused", caller_of(e));
    refused_incoming.refuse(e.service, s_refuse_cause);
}

void system::on_mixer_event(int code, void*)
{
    switch (code) {
    case mixer::mixer_finished_code:
        orvlog_status(s_log_module, s_log_context, "on_mixer_event::mixer_finished_code");
        queue().post(fsm::event::conf::mixer_finished{});
        break;
    case 1:
        orvlog_status(s_log_module, s_log_context, "on_mixer_event::mixer_status_code");
        queue().post(fsm::event::conf::mixer_status{});
        break;
    case 2: orvlog_status(s_log_module, s_log_context, "on_mixer_event::mixer_session_released_code"); break;
    default: break;
    }
}

void system::notify_state(int32_t state, int32_t release_kind)
{
    fsm::event::notify_session_state record;
    record.state = state;
    record.time = std::time(nullptr);
    if (state == 1) {
        record.duration = static_cast<int32_t>(record.time);
    } else {
        record.release_kind = release_kind;
        record.duration = static_cast<int32_t>(end_time - connect_time);
        record.peer_number = get_peer_number();
        record.feedback = get_feedback_info();
    }
    signal(signal_session_state, &record);
}

} // namespace prlsdk::conf
