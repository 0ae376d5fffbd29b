#include "prlsdk/prlsdk/session_states.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"

namespace prlsdk {
namespace {

constexpr size_t k_max_header_text = 256;

// A whole decimal number in 0 to 2^31 - 1.
bool read_count(const std::string& text, int32_t& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A missing key leaves 0; a present one must be a count.
bool read_optional_count(const orvane_extension_helper& headers, const char* key, int32_t& out)
{
    std::string text;
    if (!headers.get(text, "Orv-PSTN-Info", key))
        return true;
    return read_count(text, out);
}

} // namespace

bool header_parameter(const rmp::custom_params& params, const char* header, const char* key, std::string& out)
{
    if (!params.headers.get(out, header, key))
        return false;
    if (out.size() > k_max_header_text)
        out.resize(k_max_header_text);
    return true;
}

bool parse_billing_info(pstn_billing_info& out, const rmp::custom_params& params)
{
    out = {};
    std::string rate_text;
    if (!params.headers.get(rate_text, "Orv-PSTN-Info", "rate"))
        return false;
    // A rate that is not a number is no rate: 0.
    const double rate = std::strtod(rate_text.c_str(), nullptr);
    const double thousandths = std::trunc(rate * 1000);
    if (!std::isfinite(thousandths) || thousandths < std::numeric_limits<int32_t>::min() ||
        thousandths > std::numeric_limits<int32_t>::max())
        return false;
    pstn_billing_info read;
    read.charge_rate = static_cast<int32_t>(thousandths);
    if (!read_optional_count(params.headers, "duration", read.minutes_remaining) ||
        !read_optional_count(params.headers, "session-expires", read.session_limit))
        return false;
    read.minutes_remaining /= 60;
    read.charged = read.charge_rate != 0 ? 1 : 0;
    out = read;
    return true;
}

int32_t media_error_info(prlsdk_media_type type, int32_t kind)
{
    const bool audio = type == PRLSDK_MEDIA_TYPE_AUDIO;
    const bool video = type == PRLSDK_MEDIA_TYPE_VIDEO;
    switch (kind) {
    case 1: return audio ? 27 : video ? 28 : 22;
    case 2: return audio ? 29 : video ? 30 : 22;
    case 3: return 23;
    case 4: return audio ? 24 : video ? 25 : 26;
    case 5: return audio ? 5 : video ? 51 : 22;
    case 6: return audio ? 4 : video ? 50 : 22;
    default: return 22;
    }
}

void report_info(session_system& s, int32_t code, std::unique_ptr<call_info_data_base> data)
{
    fsm::event::notify_session_info info(code, std::move(data));
    s.signal(signal_session_info, &info);
}

} // namespace prlsdk

namespace prlsdk::ss {
namespace {

void trace(const char* where, const char* event, const session_system& s)
{
    orvlog_status(s_log_module, where, "on_event: %s, system=[%p]", event, static_cast<const void*>(&s));
}

template <class E>
void post(session_system& s, const E& event)
{
    s.queue().post(event);
}

template <class Signal>
void raise(session_system& s, int code, Signal record)
{
    s.signal(code, &record);
}

void not_ready(const char* where, const char* event, const session_system& s)
{
    orvlog_status(s_log_module, where, "** not ready: name=%s, system=[%p]", event, static_cast<const void*>(&s));
}

bool has_video(const session_system& s)
{
    return std::any_of(s.streams.begin(), s.streams.end(),
                       [](const stream_ptr& stream) { return stream->get_type() == PRLSDK_MEDIA_TYPE_VIDEO; });
}

} // namespace

#define TRACE(e) trace(__PRETTY_FUNCTION__, (e).name, s)

void end_connected_sounds(session_system& s)
{
    if (s.stop_sound_track()) {
        prlsdk::fsm::event::notify_sound_track_status record;
        record.playing = false;
        s.signal(signal_sound_track_status, &record);
    }
    s.stop_sound_board();
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "stop_sound_board done");
}

// base_shared

void base_shared::on_event(session_system& s, const ev::api::set_media& e)
{
    TRACE(e);
    s.set_media(e.enable != 0, e.media);
}

void base_shared::on_event(session_system& s, const ev::api::update_media& e)
{
    TRACE(e);
    s.commit_media();
}

void base_shared::on_event(session_system& s, const ev::update_settings& e)
{
    TRACE(e);
    s.create_info->sdk_settings = e.settings;
}

void base_shared::on_event(session_system& s, const ev::fluxch::channel_error& e)
{
    TRACE(e);
    s.process_flux_channel_error(e.stream, e.code);
}

void base_shared::on_event(session_system& s, const ev::streg::login_ok& e) { TRACE(e); }
void base_shared::on_event(session_system& s, const ev::stream_destroyed& e) { TRACE(e); }
void base_shared::on_event(session_system& s, const ev::rmnet::connection_status& e) { TRACE(e); }
void base_shared::on_event(session_system& s, const ev::rmnet::comp_status& e) { TRACE(e); }
void base_shared::on_event(session_system& s, const ev::api::video_render& e) { TRACE(e); }

void base_shared::on_event(session_system& s, const ev::api::keep_snapshot& e)
{
    TRACE(e);
    s.keep_snapshot = e.keep != 0;
    s.snapshot_format = e.format;
}

void base_shared::on_event(session_system& s, const ev::api::free_snapshot& e)
{
    TRACE(e);
    s.free_snapshot(e.value);
}

void base_shared::on_event(session_system& s, const ev::api::set_default_devices& e)
{
    if (e.media == PRLSDK_MEDIA_TYPE_AUDIO) {
        s.default_audio_capture = e.inputs;
        s.default_audio_render = e.outputs;
    } else if (e.media == PRLSDK_MEDIA_TYPE_VIDEO) {
        s.default_video_capture = e.inputs;
        s.default_video_render = e.outputs;
    }
}

void base_shared::on_event(session_system& s, const ev::api::get_call_stats& e)
{
    TRACE(e);
    try {
        if (s.stats != nullptr) {
            if (has_video(s))
                callstat_addstats_int(s.stats, k_stat_incoming_frame_rate,
                                      static_cast<int>(s.get_average_incoming_frame_rate()));
            std::string text;
            callstat_getstats_by_name(s.stats, e.selector, text);
            if (e.length != nullptr)
                *e.length = static_cast<int32_t>(text.size());
            if (e.buffer != nullptr && e.size > 0) {
                std::memset(e.buffer, 0, static_cast<size_t>(e.size));
                text.copy(e.buffer, static_cast<size_t>(e.size) - 1);
            }
        }
        e.completion->complete(true);
    } catch (...) {
        e.completion->complete(false);
        throw;
    }
}

void base_shared::on_event(session_system& s, const ev::fluxch::dtmf& e)
{
    TRACE(e);
    fsm::event::notify_session_incoming_dtmf record;
    record.digit = e.key >= 0 && e.key <= 11 ? e.key : 17;
    raise(s, signal_incoming_dtmf, record);
}

void base_shared::on_event(session_system& s, const ev::media_error& e)
{
    TRACE(e);
    s.signal_info(media_error_info(e.media_type, e.kind));
    if (e.reserved != 0) {
        s.media_error_seen = true;
        s.media_error_code = e.reserved;
    }
}

// connected_states_shared

void connected_states_shared::on_event(session_system& s, const ev::api::send_dtmf& e)
{
    TRACE(e);
    s.send_dtmf(e.value);
}

void connected_states_shared::on_event(session_system& s, const ev::api::send_text_message& e)
{
    TRACE(e);
    s.send_text_message(e.text, static_cast<uint32_t>(e.context));
}

void connected_states_shared::on_event(session_system& s, const ev::api::video_render& e)
{
    TRACE(e);
    s.video_render_event(e.type, reinterpret_cast<void*>(static_cast<intptr_t>(e.value)));
}

void connected_states_shared::on_event(session_system& s, const ev::api::remote_video_snapshot& e)
{
    TRACE(e);
    s.take_snapshot(e.value);
}

void connected_states_shared::on_event(session_system& s, const ev::api::audio_cmd& e)
{
    TRACE(e);
    auto report = [&](bool done, int32_t success, int32_t failure) {
        if (done && success != 0)
            s.signal_info(success);
        else if (!done)
            s.signal_info(failure);
    };
    if (e.device == 0) {
        if (e.command == 0)
            report(s.mute_mic(), 37, 16);
        else if (e.command == 1)
            report(s.unmute_mic(), 38, 17);
    } else if (e.device == 1) {
        switch (e.command) {
        case 0: report(s.mute_spk(), 39, 18); break;
        case 1: report(s.unmute_spk(), 40, 19); break;
        case 2: report(s.set_spk_vol(e.value), 0, 20); break;
        case 3: {
            int volume = 0;
            if (s.get_spk_vol(volume)) {
                fsm::event::notify_session_audio_event record;
                record.operation = 3;
                record.level = volume;
                raise(s, signal_audio_event, record);
            } else {
                s.signal_info(21);
            }
            break;
        }
        default: break;
        }
    }
}

void connected_states_shared::on_event(session_system& s, const ev::api::hold& e)
{
    TRACE(e);
    s.signal_info(36);
}

void connected_states_shared::on_event(session_system& s, const ev::api::resume& e)
{
    TRACE(e);
    if (s.held_locally)
        s.signal_info(46);
}

void connected_states_shared::on_event(session_system& s, const ev::api::update_media& e)
{
    TRACE(e);
    s.signal_info(44);
}

void connected_states_shared::on_event(session_system& s, const ev::sts::remote_update& e)
{
    TRACE(e);
    s.send_reject_update(3);
}

void connected_states_shared::on_event(session_system& s, const ev::sts::custom_msg& e)
{
    TRACE(e);
    fsm::event::notify_send_message record;
    record.sent = e.delivered;
    record.number = session_system::message_number(e.user);
    raise(s, signal_send_message, record);
}

void connected_states_shared::on_event(session_system& s, const ev::sts::remote_custom_msg& e)
{
    TRACE(e);
    // The sender puts the text in a body part of the message; a header of that name is read too.
    fsm::event::notify_remote_message record;
    if (e.body.get(record.text, "orv-custom-data", "") || e.headers.get(record.text, "orv-custom-data", ""))
        raise(s, signal_remote_message, record);
}

void connected_states_shared::on_event(session_system& s, const ev::rmnet::connection_status& e)
{
    TRACE(e);
    s.process_connection_status(e.stream, e.status, e.component == 0);
}

void connected_states_shared::on_event(session_system& s, const ev::rmnet::comp_status& e)
{
    TRACE(e);
    if (e.component == 0)
        s.process_comp_status(e.stream, e.channel);
}

void connected_states_shared::on_event(session_system& s, const ev::fluxch::audio_signal_level& e)
{
    if (log_count < 11) {
        ++log_count;
        TRACE(e);
    }
    const bool mic = e.side == 0;
    fsm::event::notify_session_audio_event level;
    level.operation = mic ? 1 : 2;
    level.level = e.level;
    raise(s, signal_audio_event, level);
    level.operation = mic ? 5 : 6;
    level.level = e.rms;
    raise(s, signal_audio_event, level);
}

void connected_states_shared::on_event(session_system& s, const ev::fluxch::incoming_frame_rate& e)
{
    s.update_incoming_frame_rate(e.frame_rate);
    report_info(s, 47, std::make_unique<incoming_frame_rate_data>(e.frame_rate, e.bit_rate));
}

void connected_states_shared::on_event(session_system& s, const ev::fluxch::incoming_codec_changed& e)
{
    TRACE(e);
    report_info(s, 54, std::make_unique<incoming_frame_size>(e.height, e.width));
}

void connected_states_shared::on_event(session_system& s, const ev::fluxch::video_snapshot& e)
{
    TRACE(e);
    s.save_snapshot(e);
    fsm::event::notify_remote_video_snapshot record;
    record.pixel_format = e.format;
    record.width = e.width;
    record.height = e.height;
    record.size = e.length;
    record.picture = e.picture;
    raise(s, signal_remote_video_snapshot, record);
}

void connected_states_shared::on_event(session_system& s, const ev::notify_sound_board_status& e)
{
    TRACE(e);
    if (!e.playing)
        s.stop_sound_board();
}

void connected_states_shared::on_event(session_system& s, const ev::notify_sound_track_status& e)
{
    TRACE(e);
    raise(s, signal_sound_track_status, e);
}

void connected_states_shared::on_event(session_system& s, const ev::notify_sound_track_streaming_status& e)
{
    TRACE(e);
    if (!e.streaming)
        s.stop_sound_track();
    raise(s, signal_sound_track_streaming_status, e);
}

void connected_states_shared::on_event(session_system& s, const ev::notify_sound_track_streaming_pos& e)
{
    TRACE(e);
    raise(s, signal_sound_track_streaming_pos, e);
}

// connected_shared

connected_shared::connected_shared(session_system& s, const char* name, const ev::api::connect_ack& e)
    : connected_states_shared(s, name, e)
{
    s.held_locally = false;
    s.start_media();
    s.notify_established();
    vad_timer_ = std::make_unique<orvcl::sf::event_timer<ev::vad_timeout>>(s.queue(), ev::vad_timeout{},
                                                                          s.create_info->sdk_settings.vad_timeout);
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::go_next& e)
    : connected_states_shared(s, name, e)
{
    auto sounds = [&](bool playing) {
        fsm::event::notify_sound_board_status board;
        board.playing = playing;
        raise(s, signal_sound_board_status, board);
        fsm::event::notify_sound_track_status track;
        track.playing = playing;
        raise(s, signal_sound_track_status, track);
    };
    switch (s.get_media_update_type()) {
    case update_local_hold:
        s.held_locally = true;
        s.stop_media();
        s.signal_state(7);
        break;
    case update_remote_hold:
        s.stop_media();
        sounds(false);
        s.signal_info(1);
        break;
    case update_remote_resume:
        s.start_media();
        s.signal_info(2);
        sounds(true);
        break;
    default: break;
    }
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::internal_media_update& e)
    : connected_states_shared(s, name, e)
{
    s.stop_media();
    s.commit_media();
    s.start_media();
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::api::reject_update& e)
    : connected_states_shared(s, name, e)
{
    // The host refused the peer's update: refuse it to the peer too, or the signalling session
    // keeps it pending and refuses every later update. A call held here refused it on arrival.
    if (!s.held_locally)
        s.send_reject_update(3);
    s.notify_established();
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::sts::remote_update_fail& e)
    : connected_states_shared(s, name, e)
{
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::sts::allocation_failed& e)
    : connected_states_shared(s, name, e)
{
    // A peer update whose relay allocation failed stays pending with the signalling session
    // unless it is refused: refuse it, so that later updates can go out.
    const int kind = s.get_media_update_type();
    if (kind == update_remote_hold || kind == update_remote_resume || kind == update_remote_change)
        s.send_reject_update(3);
    update_failed(s);
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::sts::update_failed& e)
    : connected_states_shared(s, name, e)
{
    update_failed(s);
    s.end_update();
}

connected_shared::connected_shared(session_system& s, const char* name, const ev::sts::remote_update& e)
    : connected_states_shared(s, name, e)
{
    update_failed(s);
    s.end_update();
    post(s, e); // the peer's update overtook the local one: present it next
}

connected_shared::~connected_shared() = default;

void connected_shared::update_failed(session_system& s)
{
    s.signal_info(s.get_media_update_type() == update_local_hold ? 36 : 44);
    s.notify_established();
}

void connected_shared::audio_quality(session_system& s, int32_t quality)
{
    if (quality != 0 && !bad_audio_reported_) {
        bad_audio_reported_ = true;
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "bad audio: q=[%d]", quality);
        s.signal_info(12);
    } else if (quality == 0 && bad_audio_reported_) {
        bad_audio_reported_ = false;
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "good audio");
        s.signal_info(13);
    }
}

void connected_shared::on_event(session_system& s, const ev::api::hold& e)
{
    TRACE(e);
    if (s.held_locally)
        s.signal_info(36);
    else
        post(s, ev::api::update_media(nullptr, ev::api::update_hold));
}

void connected_shared::on_event(session_system& s, const ev::api::resume& e)
{
    TRACE(e);
    if (s.held_locally)
        post(s, ev::api::update_media(nullptr, ev::api::update_resume));
    else
        s.signal_info(46);
}

void connected_shared::on_event(session_system& s, const ev::api::send_sound_board& e)
{
    TRACE(e);
    s.send_sound_board(e.value);
}

void connected_shared::on_event(session_system& s, const ev::api::start_sound_track& e)
{
    TRACE(e);
    s.start_sound_track(e.path, e.volume, e.repeat);
}

void connected_shared::on_event(session_system& s, const ev::api::stop_sound_track& e)
{
    TRACE(e);
    s.stop_sound_track();
    raise(s, signal_sound_track_streaming_status, fsm::event::notify_sound_track_streaming_status{});
}

void connected_shared::on_event(session_system& s, const ev::api::set_sound_track_vol& e)
{
    TRACE(e);
    s.set_sound_track_vol(e.value);
}

void connected_shared::on_event(session_system& s, const ev::fluxch::audio_rtcp_local& e)
{
    audio_quality(s, e.stats.quality);
}

void connected_shared::on_event(session_system& s, const ev::fluxch::audio_rtcp_remote& e)
{
    audio_quality(s, e.stats.quality);
}

void connected_shared::on_event(session_system& s, const ev::fluxch::audio_signal_level& e)
{
    if (vad_timer_ && e.side == 0 && e.level > 2)
        vad_timer_.reset();
    connected_states_shared::on_event(s, e);
}

void connected_shared::on_event(session_system& s, const ev::rmnet::connection_status& e)
{
    connected_states_shared::on_event(s, e);
    s.start_media();
}

void connected_shared::on_event(session_system& s, const ev::vad_timeout& e)
{
    TRACE(e);
    s.signal_info(6);
}

// The update group

void local_update_states_shared::on_event(session_system& s, const ev::api::set_media& e) { TRACE(e); }

wait_update_allocation_shared::wait_update_allocation_shared(session_system& s, const char* name,
                                                             const ev::api::update_media& e)
    : local_update_states_shared(s, name, e)
{
    const char* invite = e.kind == ev::api::update_hold     ? "hold"
                         : e.kind == ev::api::update_resume ? "resume"
                                                            : nullptr;
    if (invite == nullptr && s.new_media_applied) {
        post(s, ev::sts::update_failed{}); // nothing staged
        return;
    }
    rmp::custom_params params;
    if (invite != nullptr)
        params.headers.set(std::string(invite), "Orv-Invite-Type", "");
    s.begin_local_update(params);
    const int kind = s.get_media_update_type();
    if (s.held_locally) {
        if (kind == update_local_resume) {
            post(s, ev::go_next{});
        } else {
            orvlog_status(s_log_module, __PRETTY_FUNCTION__, "firing event: %s", ev::sts::update_failed::name);
            post(s, ev::sts::update_failed{});
        }
    } else if (kind != update_local_hold && kind != update_local_resume && s.is_internal_update()) {
        post(s, ev::internal_media_update{});
    } else if (s.send_allocation_info_request()) {
        post(s, ev::go_next{});
    }
}

updating_shared::updating_shared(session_system& s, const char* name, const ev::go_next& e)
    : local_update_states_shared(s, name, e)
{
    if (s.is_connection_info_ready())
        s.send_session_update();
    else
        not_ready(__PRETTY_FUNCTION__, e.name, s);
}

updating_shared::updating_shared(session_system& s, const char* name, const ev::sts::allocation_info& e)
    : local_update_states_shared(s, name, e)
{
    s.set_allocation_info(e.tokens, e.peer_user_agent, e.pstn);
    s.discover_connection_info();
    if (s.is_connection_info_ready())
        s.send_session_update();
}

void updating_shared::on_event(session_system& s, const ev::rmnet::connection_info& e)
{
    TRACE(e);
    s.set_stream_connection_info(e.component == 0, e.stream, e.info);
    if (s.is_connection_info_ready())
        s.send_session_update();
    else
        not_ready(__PRETTY_FUNCTION__, e.name, s);
}

void updating_ringing_shared::on_event(session_system& s, const ev::sts::update_ringing& e) { TRACE(e); }
void updating_progress_shared::on_event(session_system& s, const ev::sts::update_progress& e) { TRACE(e); }

connect_ack_shared::connect_ack_shared(session_system& s, const char* name, const ev::sts::update_ok& e)
    : connected_states_shared(s, name, e)
{
    if (s.get_media_update_type() == update_local_hold) {
        pass_on(s);
        return;
    }
    const rmp::custom_params params = e.params();
    s.stop_media();
    s.commit_media(session_update_info(e.media, params));
    s.notify_connect_ack(params);
}

connect_ack_shared::connect_ack_shared(session_system& s, const char* name, const ev::sts::remote_update_ok& e)
    : connected_states_shared(s, name, e)
{
    switch (s.get_media_update_type()) {
    case update_remote_hold:
        s.held_by_remote = true;
        pass_on(s);
        break;
    case update_remote_resume:
        s.held_by_remote = false;
        pass_on(s);
        break;
    default:
        s.stop_media();
        s.commit_media();
        s.notify_connect_ack({});
        break;
    }
}

void connect_ack_shared::pass_on(session_system& s)
{
    passing_on_ = true;
    post(s, ev::go_next{});
}

// The peer may send its next update as soon as the last has ended, so it can be queued before the
// pass to connected: it follows there. While the host's acknowledgement is awaited it is refused.
void connect_ack_shared::on_event(session_system& s, const ev::sts::remote_update& e)
{
    if (!passing_on_) {
        connected_states_shared::on_event(s, e);
        return;
    }
    TRACE(e);
    post(s, e);
}

presenting_remote_update_shared::presenting_remote_update_shared(session_system& s, const char* name,
                                                                 const ev::sts::remote_update& e)
    : remote_update_states_shared(s, name, e)
{
    const rmp::custom_params params = e.params();
    const session_update_info offer(e.media, params);
    s.begin_remote_update(offer);
    const int kind = s.get_media_update_type();
    if (kind == update_remote_hold || kind == update_remote_resume) {
        post(s, ev::api::accept_update{});
        return;
    }
    if (s.held_locally) {
        s.send_reject_update(3);
        post(s, ev::api::reject_update{});
        return;
    }
    tag_prlsdk_media_info_list offered{};
    e.media.get_prlsdk_list(offered);
    media_info_list media = media_of_lines(offered);
    s.combine_media_list(media);
    if (s.is_media_changed(offer))
        s.signal_state(9, media, &params);
    else
        post(s, ev::api::accept_update(media));
}

wait_remote_update_allocation_shared::wait_remote_update_allocation_shared(session_system& s, const char* name,
                                                                           const ev::api::accept_update& e)
    : remote_update_states_shared(s, name, e)
{
    s.set_new_media(e.value);
    if (s.send_allocation_info_request())
        post(s, ev::go_next{});
}

accepting_remote_update_shared::accepting_remote_update_shared(session_system& s, const char* name,
                                                               const ev::go_next& e)
    : remote_update_states_shared(s, name, e)
{
    s.send_accept_update();
}

accepting_remote_update_shared::accepting_remote_update_shared(session_system& s, const char* name,
                                                               const ev::sts::allocation_info& e)
    : remote_update_states_shared(s, name, e)
{
    s.set_allocation_info(e.tokens, e.peer_user_agent, e.pstn);
    s.discover_connection_info();
    if (s.is_connection_info_ready())
        s.send_accept_update();
}

void accepting_remote_update_shared::on_event(session_system& s, const ev::rmnet::connection_info& e)
{
    TRACE(e);
    s.set_stream_connection_info(e.component == 0, e.stream, e.info);
    if (s.is_connection_info_ready())
        s.send_accept_update();
    else
        not_ready(__PRETTY_FUNCTION__, e.name, s);
}

void final_shared::end(session_system& s)
{
    try {
        s.stop();
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "stop failed: %s", error.what());
    }
    s.final_event().set();
}

void final_shared::on_event(session_system& s, const ev::api::get_call_stats& e)
{
    TRACE(e);
    e.completion->complete(false);
}

void final_shared::on_event(session_system& s, const ev::api::stop& e) { TRACE(e); }

void final_shared::on_event(session_system& s, const orvcl::smx::any_event& e)
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "unexpected event id=[%d], system=[%p]", e.id,
                  static_cast<const void*>(&s));
}

} // namespace prlsdk::ss
