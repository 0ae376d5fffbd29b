// The per-call context's media lifecycle (commit, connect, start, stop, the disconnect tone) and
// its in-call controls and sounds.
#include <algorithm>

#include "orvlog/orvlog.h"
#include "prldm/callstat/callstat.h"
#include "prlsdk/prlsdk/audio_stream.h"
#include "prlsdk/prlsdk/session_system.h"
#include "prlsdk/prlsdk/video_stream.h"

namespace prlsdk {
namespace {

stream_ptr find_by_type(const stream_list& streams, prlsdk_media_type type)
{
    const auto found = std::find_if(streams.begin(), streams.end(), [type](const stream_ptr& s) { return s->get_type() == type; });
    return found != streams.end() ? *found : nullptr;
}

tag_pin_dummy* pin_of(const audio_stream& stream, bool speaker)
{
    if (!stream.channel)
        return nullptr;
    if (speaker)
        return stream.render ? stream.render->pin : nullptr;
    return stream.capture ? stream.capture->pin : nullptr;
}

// Mutes or unmutes one pin of the stream; the flag tells whether it is muted now.
bool set_pin_mute(audio_stream& stream, bool speaker, bool mute)
{
    bool& muted = speaker ? stream.speaker_muted : stream.microphone_muted;
    tag_pin_dummy* pin = pin_of(stream, speaker);
    if (pin == nullptr)
        muted = mute; // nothing to change: the state asked for holds
    else
        muted = flux_audio_pin_set_mute(stream.channel->handle, pin, mute) ? mute : !mute;
    return muted == mute;
}

} // namespace

int percent_to_pin_volume(int percent) { return std::clamp(percent, 0, 100) * 255 / 100; }

int pin_volume_to_percent(int volume) { return volume * 100 / 255; }

template <class Stream>
std::vector<Stream*> session_system::streams_of() const
{
    std::vector<Stream*> found;
    for (const stream_ptr& stream : streams)
        if (auto* typed = dynamic_cast<Stream*>(stream.get()))
            found.push_back(typed);
    return found;
}

audio_stream* session_system::first_audio_stream() const
{
    const auto audio = streams_of<audio_stream>();
    return audio.empty() ? nullptr : audio.front();
}

template <class Operation>
bool session_system::for_each_audio(Operation operation)
{
    bool all = true;
    for (audio_stream* stream : streams_of<audio_stream>())
        all = operation(*stream) && all;
    return all;
}

void session_system::commit_media()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    if (new_media_applied) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "media already commited");
        return;
    }
    if (!update || is_internal_update()) {
        current_media = new_media;
    } else {
        // The update's new streams replace those of their media types.
        for (auto it = streams.begin(); it != streams.end();)
            it = find_by_type(update->update_streams, (*it)->get_type()) ? delete_stream(it) : std::next(it);
        streams.splice(streams.end(), update->update_streams);
        for (auto it = streams.begin(); it != streams.end();) {
            const auto found = new_media.find_media((*it)->allocation.media);
            if (found != new_media.entries.end() && (*it)->connect(update->info.media)) {
                (*it)->update_stream_media(*found);
                ++it;
            } else {
                it = delete_stream(it);
            }
        }
        current_media = new_media;
        peer_media = std::make_shared<session_update_info>(update->info.copy());
    }
    new_media_applied = true;
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

void session_system::commit_pending_media()
{
    if (!new_media_applied)
        commit_media();
}

void session_system::commit_media(const session_update_info& answer)
{
    if (!update || !update->info.local)
        return;
    if (&answer != &update->info) {
        update->info.media = answer.copy().media;
        update->info.params = answer.params;
    }
    commit_media();
}

void session_system::connect_streams()
{
    if (streams_connected)
        return;
    const media_connection_list peer = peer_media ? peer_media->media : media_connection_list();
    for (auto it = streams.begin(); it != streams.end();)
        it = (*it)->connect(peer) ? std::next(it) : delete_stream(it);
    streams_connected = true;
}

void session_system::start_media()
{
    if (held_by_remote || held_locally)
        return;
    video_stream* video = nullptr;
    audio_stream* audio = nullptr;
    for (const stream_ptr& stream : streams) {
        if (!stream->connected)
            continue;
        const prlsdk_media_type type = stream->get_type();
        if (!stream->media_started) {
            const auto found = current_media.find_media(stream->allocation.media);
            if (found == current_media.entries.end())
                continue;
            stream->allocation.media = *found;
            int32_t info = 0;
            try {
                stream->start_media();
                info = type == PRLSDK_MEDIA_TYPE_VIDEO ? info_video_started : info_audio_started;
            } catch (const std::exception& error) {
                orvlog_error(s_log_module, __PRETTY_FUNCTION__, "%s", error.what());
                info = type == PRLSDK_MEDIA_TYPE_VIDEO ? info_video_start_failed : info_audio_start_failed;
            }
            if (type != PRLSDK_MEDIA_TYPE_CUSTOM)
                signal_info(info);
        }
        if (stream->media_started) {
            if (auto* v = dynamic_cast<video_stream*>(stream.get()))
                video = v;
            if (auto* a = dynamic_cast<audio_stream*>(stream.get()))
                audio = a;
        }
    }
    if (video != nullptr && audio != nullptr) {
        try {
            video->set_audio(audio->channel ? audio->channel->handle : nullptr);
        } catch (const std::exception&) {
        }
    }
}

void session_system::stop_media()
{
    stop_sound_track();
    stop_sound_board();
    for (video_stream* video : streams_of<video_stream>()) {
        if (keep_snapshot)
            video->take_snapshot(snapshot_format);
        video->stop_media();
    }
    for (const stream_ptr& stream : streams)
        if (stream->get_type() != PRLSDK_MEDIA_TYPE_VIDEO)
            stream->stop_media();
}

void session_system::stop()
{
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
    get_average_incoming_frame_rate();
    clear_streams();
    fsm::event::notify_call_stats record;
    record.stats = reinterpret_cast<tag_service_handle*>(stats);
    signal(signal_call_stats, &record);
    signal_state(11, {}, nullptr);
    orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
}

void session_system::play_disconnect()
{
    bool playing = false;
    for (const stream_ptr& stream : streams) {
        try {
            stream->play_disconnect();
            playing = playing || stream->get_type() == PRLSDK_MEDIA_TYPE_AUDIO;
        } catch (const std::exception&) {
            orvlog_error(s_log_module, __PRETTY_FUNCTION__, "Unable to play disconnect notification");
        }
    }
    if (!playing)
        queue().post(fsm::event::play_disconnect_done{});
}

void session_system::stop_disconnect()
{
    for (const stream_ptr& stream : streams) {
        try {
            stream->stop_disconnect();
        } catch (const std::exception&) {
        }
    }
}

bool session_system::send_dtmf(prlsdk_dtmf_key key)
{
    return for_each_audio([key](audio_stream& stream) { return stream.send_dtmf(key); });
}

bool session_system::get_spk_vol(int& percent)
{
    audio_stream* stream = first_audio_stream();
    if (stream == nullptr)
        return true;
    tag_pin_dummy* pin = pin_of(*stream, true);
    int volume = 0;
    if (pin == nullptr || !flux_audio_pin_get_volume(stream->channel->handle, pin, &volume))
        return false;
    percent = pin_volume_to_percent(volume);
    return true;
}

bool session_system::set_spk_vol(int percent)
{
    const int volume = percent_to_pin_volume(percent);
    return for_each_audio([volume](audio_stream& stream) {
        tag_pin_dummy* pin = pin_of(stream, true);
        return pin != nullptr && flux_audio_pin_set_volume(stream.channel->handle, pin, volume);
    });
}

bool session_system::mute_spk()
{
    return for_each_audio([](audio_stream& stream) { return set_pin_mute(stream, true, true); });
}

bool session_system::unmute_spk()
{
    return for_each_audio([](audio_stream& stream) { return set_pin_mute(stream, true, false); });
}

bool session_system::mute_mic()
{
    return for_each_audio([](audio_stream& stream) { return set_pin_mute(stream, false, true); });
}

bool session_system::unmute_mic()
{
    return for_each_audio([](audio_stream& stream) {
        stream.unmute_capture();
        return set_pin_mute(stream, false, false);
    });
}

void session_system::start_sound_track(const std::string& file, float volume, int32_t repeat)
{
    audio_stream* stream = first_audio_stream();
    if (stream == nullptr || !stream->media_started || !stream->channel) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "unable to Start Sound Track - No Audio Channel");
        return;
    }
    stop_sound_track();
    sound_track_player = std::make_unique<sound_player>(
        *stream->channel, file, [this](int code, void* data) { sound_track_callback(code, data); }, false, volume,
        repeat);
    sound_track_player->start();
}

bool session_system::stop_sound_track()
{
    if (!sound_track_player)
        return false;
    sound_track_player->stop();
    sound_track_player.reset();
    return true;
}

void session_system::set_sound_track_vol(float volume)
{
    if (sound_track_player)
        sound_track_player->set_volume(volume);
}

void session_system::send_sound_board(const std::string& file)
{
    audio_stream* stream = first_audio_stream();
    if (stream == nullptr || !stream->media_started || !stream->channel) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "unable to Send Sound Board - No Audio Channel");
        return;
    }
    stop_sound_board();
    sound_board_player = std::make_unique<sound_player>(
        *stream->channel, file, [this](int code, void* data) { sound_board_callback(code, data); }, true, 1.0f, 0);
    sound_board_player->start();
}

void session_system::stop_sound_board()
{
    if (!sound_board_player)
        return;
    sound_board_player->stop();
    sound_board_player.reset();
}

// On the audio pipeline's thread: only the queue is touched.
void session_system::sound_board_callback(int code, void*)
{
    orvlog_status(s_log_module, "*", "session_system::sound_board_callback");
    if (code != 2 && code != 4) {
        orvlog_status(s_log_module, "*", "session_system::sound_board_callback - Default Code=%d", code);
        return;
    }
    fsm::event::notify_sound_board_status event;
    event.playing = code == 2;
    queue().post(event);
}

void session_system::sound_track_callback(int code, void* data)
{
    orvlog_status(s_log_module, "*", "session_system::sound_track_callback");
    if (code == 2 || code == 4) {
        fsm::event::notify_sound_track_streaming_status event;
        event.streaming = code == 2;
        queue().post(event);
    } else if (code == 3 && data != nullptr) {
        // The position follows the pin's identifier in the pipeline's record.
        const auto* words = static_cast<const int32_t*>(data);
        fsm::event::notify_sound_track_streaming_pos event;
        event.first = words[2];
        event.second = words[3];
        queue().post(event);
    } else {
        orvlog_status(s_log_module, "*", "session_system::sound_track_callback - Default Code=%d", code);
    }
}

void session_system::take_snapshot(prlsdk_video_pixel_format format)
{
    const auto video = streams_of<video_stream>();
    if (!video.empty())
        video.front()->take_snapshot(format);
}

void session_system::save_snapshot(const fsm::event::fluxch::video_snapshot& snapshot)
{
    if (snapshot.picture)
        snapshots.push_back(snapshot.picture);
}

void session_system::free_snapshot(const void* data)
{
    const auto found = std::find_if(snapshots.begin(), snapshots.end(),
                                    [data](const auto& picture) { return picture->data() == data; });
    if (found != snapshots.end())
        snapshots.erase(found);
}

void session_system::update_incoming_frame_rate(int32_t fps)
{
    if (frame_rate_samples >= k_max_frame_rate_samples)
        return;
    frame_rate_sum += fps;
    ++frame_rate_samples;
}

double session_system::get_average_incoming_frame_rate()
{
    const bool has_video = std::any_of(streams.begin(), streams.end(),
                                       [](const stream_ptr& s) { return s->get_type() == PRLSDK_MEDIA_TYPE_VIDEO; });
    if (!has_video)
        return 0;
    const double average = frame_rate_samples > 0 ? frame_rate_sum / frame_rate_samples : 0;
    callstat_replacestats_int(stats, k_stat_incoming_frame_rate, static_cast<int>(average));
    return average;
}

void session_system::video_render_event(int32_t kind, void* data)
{
    for (video_stream* video : streams_of<video_stream>()) {
        switch (kind) {
        case 0: video->on_paint(data); break;
        case 1: video->on_display_mode(); break;
        case 2: video->on_size(); break;
        default: break;
        }
    }
}

// The signalling takes a null context for none and then reports no result: the number travels
// one up, so that the message numbered 0 is answered too.
static_assert(sizeof(uintptr_t) > sizeof(uint32_t), "every number and one more fit a context");

void session_system::send_text_message(const std::string& text, uint32_t number)
{
    if (!signalling)
        return;
    rmp::custom_params params;
    params.content.set(text, "orv-custom-data", "");
    tag_orvane_custom_data custom{};
    params.get(custom);
    st_session_send_custom_msg(signalling->session(), &custom,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(number) + 1));
}

uint32_t session_system::message_number(const void* context)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context) - 1);
}

} // namespace prlsdk
