#include "prlsdk/prlsdk/incoming_system.h"

#include <exception>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/session_states.h"
#include "prlsdk/prlsdk/sound_players.h"

namespace prlsdk::in {
namespace {

tag_st_session_create_info signalling_record(const session_system& call, const service_create_info& info)
{
    tag_st_session_create_info record{};
    call.init_st_session_create_info(record);
    record.call = info.protocol_session;
    record.session_timer_refresher = info.session_flag;
    record.session_timer_interval = static_cast<uint32_t>(info.session_param);
    return record;
}

} // namespace

const char* get_log_context() { return "in"; }

system::system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info)
    : session_system(info, queue, info->media_offer, info->custom_params, info->peer_user_agent), in_info(info)
{
    signalling = std::make_unique<st_session>(signalling_record(*this, *in_info), queue);
    begin();
}

system::system(orvcl::smx::event_queue& queue, std::shared_ptr<service_create_info> info, tag_service_handle* adopted)
    : session_system(info, queue, info->media_offer, info->custom_params, info->peer_user_agent), in_info(info)
{
    signalling = std::make_unique<st_session>(adopted, queue);
    begin();
}

void system::begin()
{
    pstn = in_info->pstn;
    set_allocation_info({in_info->token}, in_info->peer_user_agent, in_info->pstn);
    st_session_start(signalling->session());
    orvlog_status(s_log_module, get_log_context(), "created");
}

system::~system()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    if (signalling)
        st_session_stop(signalling->session());
    signalling.reset();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
    stop_ringing();
}

void system::start()
{
    if (!in_info->pstn)
        return;
    std::string text;
    if (header_parameter(in_info->custom_params, "Orv-PSTN-Info", "carrier", text))
        callstat_addstats(stats, 55, text.c_str());
    if (header_parameter(in_info->custom_params, "Orv-PSTN-Info", "callzone", text))
        callstat_addstats(stats, 56, text.c_str());
}

void system::stop()
{
    callstat_addstats(stats, 51, in_info->pstn ? "PSTN" : "PC2PC");
    callstat_addstats(stats, 53, "CALLEE");
    callstat_addstats(stats, 54, in_info->get_from_number().c_str());
    session_system::stop();
}

void system::decline(tag_st_session_reject_cause cause) { st_session_reject_incoming(signalling->session(), cause); }

std::shared_ptr<void> system::make_ring_player(const ringing_info& entry)
{
    if (entry.kind == device_kind_ring_tone)
        return std::make_shared<rtttl_player>(entry.file, entry.loop);
    return std::make_shared<audio_player>(media_device_info(entry.kind, entry.device), entry.file, entry.loop,
                                          &system::on_audio_player_event);
}

void system::start_ringing()
{
    stop_ringing();
    for (const ringing_info& entry : ringing) {
        try {
            std::shared_ptr<void> player = make_ring_player(entry);
            if (entry.kind == device_kind_ring_tone)
                ring_tone_player = std::move(player);
            else
                ring_players.push_back(std::move(player));
        } catch (const std::exception& error) {
            orvlog_error(s_log_module, get_log_context(), "Unable to play ringtone: %s", error.what());
        }
    }
}

void system::stop_ringing()
{
    ring_players.clear();
    ring_tone_player.reset();
}

void system::accept()
{
    if (answered)
        return; // a later connection report of a stream does not answer again
    answered = true;
    orvlog_status(s_log_module, get_log_context(), "Enter: system=[%p]", static_cast<void*>(this));
    verify_stream_connection_info();
    media_connection_list list = get_media_connection_list();
    list.inverse_sendrecv_type();
    if (!list.entries.empty()) {
        std::string address;
        const st_session_media_params params = make_media_params(list, address);
        st_session_accept_incoming(signalling->session(), &params);
        return;
    }
    orvlog_status(s_log_module, get_log_context(), "empty media list");
    queue().post(fsm::event::media_error{PRLSDK_MEDIA_TYPE_NONE, 3, 21}, orvcl::smx::priority::high);
    decline(2);
}

void system::notify_released(const fsm::event::sts::released& e)
{
    fsm::event::notify_session_state record;
    record.state = 10;
    record.time = std::time(nullptr);
    record.release_kind = release_by_signalling;
    record.release_reason = e.reason;
    record.protocol_code = e.code;
    record.custom_body = e.body;
    record.custom_headers = e.headers;
    record.duration = streams_connected ? static_cast<int32_t>(end_time - connect_time) : 0;
    record.peer_number = get_peer_number();
    record.feedback = get_feedback_info();
    signal(signal_session_state, &record);
}

} // namespace prlsdk::in
