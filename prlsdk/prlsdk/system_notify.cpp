// What the SDK system tells the host of its calls: every state change, with the negotiated media
// or the release record, and every in-call event with its callback code and payload. Payloads
// live on this side only for the callback.
#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/public_records.h"
#include "prlsdk/prlsdk/release_reason.h"
#include "prlsdk/prlsdk/session_system.h"
#include "prlsdk/prlsdk/system.h"

namespace prlsdk {
namespace {

namespace api = fsm::event::api;

// The call statistic of a released call's duration.
constexpr int s_duration_stat = 52;

session_base* found_or_logged(const system& s, session_base* handle, const char* where)
{
    session_base* call = s.find_session(handle);
    if (call == nullptr)
        orvlog_error(s_log_module, where, "%s", "session not found");
    return call;
}

void report_flag(const system& s, int32_t code, bool on, session_base* call)
{
    uint8_t status = on ? 1 : 0;
    s.report(code, &status, call);
}

void report_word(const system& s, int32_t code, int32_t value, session_base* call)
{
    s.report(code, &value, call);
}

void report_text(const system& s, int32_t code, const std::string& text, session_base* call)
{
    tag_pod_string record = host_text(text);
    s.report(code, &record, call);
}

// The call's media as the host's list: at most ten custom entries, and nothing after the tenth.
media_info_list reported_media(const media_info_list& media)
{
    media_info_list shown;
    int custom = 0;
    for (const media_info_ptr& entry : media.entries) {
        if (custom == PRLSDK_MAX_CUSTOM_MEDIA)
            break;
        if (entry->type == PRLSDK_MEDIA_TYPE_CUSTOM)
            ++custom;
        shown.entries.push_back(entry);
    }
    return shown;
}

// The stop reports of a call that was connected: sound track, then sound board.
void report_sounds_stopped(const system& s, session_base& call)
{
    if (call.sound_track_active) {
        report_flag(s, PRLSDK_CB_SOUND_TRACK, false, &call);
        call.sound_track_active = false;
    }
    if (call.sound_board_active) {
        report_flag(s, PRLSDK_CB_SOUND_BOARD, false, &call);
        call.sound_board_active = false;
    }
}

int32_t release_reason_of(session_base& call, const fsm::event::notify_session_state& event)
{
    // The three call kinds run over a per-call context of the session system.
    const auto* context = static_cast<const session_system*>(call.get_system_pointer());
    if (context != nullptr && call.get_type() <= session_conference && context->media_error_seen)
        return context->media_error_code;
    return map_release_reason(event, call.is_pstn_session());
}

} // namespace

void system::report_call_info(session_base* call, int32_t code, int32_t first, int32_t second) const
{
    tag_prlsdk_call_info record{code, {first, second}};
    report(PRLSDK_CB_CALL_INFO, &record, call);
}

void system::update_session_state(const fsm::event::notify_session_state& event)
{
    session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__);
    if (call == nullptr)
        return;
    call->call_state = event.state;
    call->state_time = event.time;
    tag_prlsdk_call_state status{event.state, nullptr, nullptr};

    if (session_base* waiting = get_connecting_session()) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", "found connecting");
        if (waiting == call) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", "connecting changed");
            waiting->connecting = false;
        } else if (!deactivate_other_sessions(*waiting)) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", "send connect ack");
            waiting->post(api::connect_ack(waiting, 1));
            waiting->connecting = false;
        }
    }

    switch (event.state) {
    case 5:
    case 6:
    case 9: {
        call->connecting = false;
        std::string custom_data;
        event.custom_body.get(custom_data, "orv-custom-data", "");
        const media_info_list media = reported_media(event.media);
        public_media_list connect(media, custom_data);
        status.connect = &connect.record();
        report(PRLSDK_CB_CALL_STATE, &status, call);
        if (event.state == 6) {
            if (!call->sound_track_active) {
                report_flag(*this, PRLSDK_CB_SOUND_TRACK, true, call);
                call->sound_track_active = true;
            }
            if (!call->sound_board_active) {
                report_flag(*this, PRLSDK_CB_SOUND_BOARD, true, call);
                call->sound_board_active = true;
            }
        }
        break;
    }
    case 7:
        report_sounds_stopped(*this, *call);
        report(PRLSDK_CB_CALL_STATE, &status, call);
        break;
    case 10: {
        report_sounds_stopped(*this, *call);
        const int32_t d = event.duration;
        const int32_t hours = d / 3600;
        tag_prlsdk_release_info release{release_reason_of(*call, event), host_text(event.feedback), hours,
                                        d / 60 - 60 * hours, d % 60};
        status.release = &release;
        report(PRLSDK_CB_CALL_STATE, &status, call);
        const int32_t seconds = 3600 * release.hours + 60 * release.minutes + release.seconds;
        callstat_replacestats(callstat_, s_duration_stat, std::to_string(seconds).c_str());
        break;
    }
    default: report(PRLSDK_CB_CALL_STATE, &status, call); break;
    }
}

void system::update_session_info(const fsm::event::notify_session_info& event)
{
    session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__);
    if (call == nullptr)
        return;
    int32_t first = 0, second = 0;
    if (const auto* rate = dynamic_cast<const incoming_frame_rate_data*>(event.data.get()); rate && event.code == 47) {
        first = rate->first;
        second = rate->second;
    } else if (const auto* size = dynamic_cast<const incoming_frame_size*>(event.data.get());
               size && event.code == 54) {
        first = size->first;
        second = size->second;
    }
    report_call_info(call, event.code, first, second);
}

void system::update_session_incoming_dtmf(const fsm::event::notify_session_incoming_dtmf& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        tag_prlsdk_audio_event record{4, event.digit};
        report(PRLSDK_CB_AUDIO_EVENT, &record, call);
    }
}

void system::update_session_audio_event(const fsm::event::notify_session_audio_event& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        tag_prlsdk_audio_event record{event.operation, event.level};
        report(PRLSDK_CB_AUDIO_EVENT, &record, call);
    }
}

void system::process_pstn_billing(const fsm::event::notify_pstn_billing& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        prlsdk_pstn_call_billing_info_data record{event.minutes_remaining, event.charged, event.session_limit,
                                                  event.charge_rate};
        report(PRLSDK_CB_BILLING, &record, call);
    }
}

// Looked up like every other notification: a status after the call left the table would name a
// destroyed call.
void system::update_sound_board_status(const fsm::event::notify_sound_board_status& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__))
        report_flag(*this, PRLSDK_CB_SOUND_BOARD, event.playing, call);
}

void system::update_sound_track_status(const fsm::event::notify_sound_track_status& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__))
        report_flag(*this, PRLSDK_CB_SOUND_TRACK, event.playing, call);
}

void system::update_sound_track_streaming_status(const fsm::event::notify_sound_track_streaming_status& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        report_call_info(call, event.streaming ? 32 : 33);
        report_flag(*this, PRLSDK_CB_STREAMING_STATUS, event.streaming, call);
    }
}

void system::update_sound_track_streaming_pos(const fsm::event::notify_sound_track_streaming_pos& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        report_word(*this, PRLSDK_CB_STREAMING_POSITION, event.first, call);
        report_word(*this, PRLSDK_CB_STREAMING_POSITION_2, event.second, call);
    }
}

void system::notify_send_message(const fsm::event::notify_send_message& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        tag_prlsdk_text_result record{};
        record.ok = event.sent ? 1 : 0;
        record.number = event.number;
        report(PRLSDK_CB_TEXT_RESULT, &record, call);
    }
}

void system::notify_remote_message(const fsm::event::notify_remote_message& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__))
        report_text(*this, PRLSDK_CB_TEXT_MESSAGE, event.text, call);
}

void system::notify_call_forward(const fsm::event::notify_call_forward& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__))
        report_text(*this, PRLSDK_CB_FORWARDED, event.destination, call);
}

void system::notify_remote_video_snapshot(const fsm::event::notify_remote_video_snapshot& event)
{
    if (session_base* call = found_or_logged(*this, event.session, __PRETTY_FUNCTION__)) {
        tag_prlsdk_video_snapshot record{event.pixel_format, {event.width, event.height},
                                         event.picture ? event.picture->data() : nullptr,
                                         static_cast<uint32_t>(event.picture ? event.size : 0)};
        report(PRLSDK_CB_SNAPSHOT, &record, call);
    }
}

} // namespace prlsdk
