// The C interface's requests: calls, media and default devices, sounds and ringing, video
// rendering, the local preview and snapshots. Each export copies what it is given into its
// request before it returns; records that cannot be used are refused with an error line.
#include "prlsdk/prlsdk/prlsdk.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "orvcl/pod.h"
#include "prlsdk/prlsdk/export_support.h"
#include "prlsdk/prlsdk/outgoing_service.h"
#include "prlsdk/prlsdk/public_records.h"

using namespace prlsdk;
using namespace prlsdk::exports;
namespace api = prlsdk::fsm::event::api;

namespace {

template <class Record>
const Record& required(const Record* record)
{
    if (record == nullptr)
        throw std::invalid_argument("no record");
    return *record;
}

std::string path_of(const tag_pod_string* path)
{
    std::string text = orvcl::pod::copy(required(path));
    orvlog_status(s_log_module, "*", "path=[%s]", text.c_str());
    return text;
}

ringing_info_list ringing_of(const tag_prlsdk_ringing_info_list* list)
{
    ringing_info_list entries = to_ringing_list(list);
    if (!entries.empty())
        orvlog_status(s_log_module, "*", "device=[%s], path=[%s]", entries.front().device.c_str(),
                      entries.front().file.c_str());
    return entries;
}

// The statistics text's length as the SDK thread or the call stored it; 0 when the request was
// dropped or failed.
template <class Event>
int32_t wait_for_length(service& sdk, const Event& event, orvcl::sf::complete_event& completion,
                        const int32_t& length)
{
    return post_and_wait(sdk, event, completion) ? length : 0;
}

// A polled host cannot take frames through a file renderer alone: the video gets a second render
// device whose external renderer takes the frames and drops them.
tag_prlsdk_video_media_info with_polled_renderer(tag_prlsdk_video_media_info media, tag_service_handle* sdk)
{
    tag_prlsdk_media_device_info& added = media.render.devices[1];
    added = {};
    added.kind = device_kind_renderer;
    added.render.kind = 0;
    added.render.u.external = {2, &external_render_callback, sdk};
    media.render.count = 2;
    return media;
}

bool wants_polled_renderer(const service& sdk, const tag_prlsdk_video_media_info& media)
{
    return sdk.event_loop_exist() && media.render.count == 1 && media.render.devices[0].kind == device_kind_renderer &&
           media.render.devices[0].render.kind == 2;
}

void post_video(const char* function, tag_service_handle* handle, int32_t type, int32_t value)
{
    post(function, handle, [&] { return api::video_render(type, value); });
}

void post_call_video(const char* function, tag_service_handle* handle, void* call, int32_t type, int32_t value)
{
    post_to_call(function, handle, call, [&] { return api::video_render(type, value); });
}

void post_audio_cmd(const char* function, tag_service_handle* handle, void* call, int32_t command, int32_t device,
                    int32_t value)
{
    post_to_call(function, handle, call, [&] { return api::audio_cmd(command, device, value); });
}

} // namespace

extern "C" {

// ---- Calls ----

void* prlsdk_create_call(tag_service_handle* sdk, const tag_prlsdk_call_create_info* info)
{
    return guarded(__func__, sdk, static_cast<void*>(nullptr), [&](service& target) -> void* {
        orvlog_status(s_log_module, "*", "%s", __func__);
        const call_create_record record = to_call_create_record(required(info));
        void* handle = nullptr;
        if (record.call_type == 3) {
            std::shared_ptr<session_base> call = target.get_system().kinds().make_conference();
            if (!call) {
                orvlog_error(s_log_module, "*", "%s", "no conference can be made");
                return nullptr;
            }
            handle = call.get();
            target.get_queue().post(api::create_conf_session(std::move(call), record));
        } else {
            auto call = std::make_shared<outgoing_session>();
            handle = static_cast<session_base*>(call.get());
            target.get_queue().post(api::create_outgoing_session(std::move(call), record));
        }
        return handle;
    });
}

void prlsdk_make_call(tag_service_handle* sdk, void* call)
{
    post(__func__, sdk, [&] { return api::initiate_outgoing_session(call_of(call)); });
}

void prlsdk_connect_ack(tag_service_handle* sdk, void* call, int32_t ack)
{
    post(__func__, sdk, [&] { return api::connect_ack(call_of(call), ack); });
}

void prlsdk_process_incoming_call(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::incoming_ack(); });
}

void prlsdk_accept_in_call(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::accept_incoming(); });
}

void prlsdk_decline_in_call(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::decline_incoming(5); });
}

void prlsdk_hold_call(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::hold(); });
}

void prlsdk_resume_call(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::resume(); });
}

void prlsdk_update_media(tag_service_handle* sdk, void* call)
{
    post(__func__, sdk, [&] { return api::update_media(call_of(call), api::update_media_change); });
}

void prlsdk_accept_media_update(tag_service_handle* sdk, void* call, const tag_prlsdk_media_info_list* media)
{
    post_to_call(__func__, sdk, call, [&] {
        if (media == nullptr)
            return api::accept_update(media_info_list());
        require_frame_callback(*media);
        return api::accept_update(to_media_info_list(*media));
    });
}

void prlsdk_reject_media_update(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::reject_update(); });
}

void prlsdk_release_call(tag_service_handle* sdk, void* call)
{
    post(__func__, sdk, [&] { return api::hangup(call_of(call), 0); });
}

void prlsdk_destroy_call(tag_service_handle* sdk, void* call)
{
    post(__func__, sdk, [&] { return api::destroy_session(call_of(call)); });
}

void prlsdk_send_dtmf(tag_service_handle* sdk, void* call, prlsdk_dtmf_key key)
{
    post_to_call(__func__, sdk, call, [&] { return api::send_dtmf(key); });
}

void prlsdk_send_text_message(tag_service_handle* sdk, void* call, const tag_prlsdk_text_message* message)
{
    post_to_call(__func__, sdk, call, [&] {
        const tag_prlsdk_text_message& text = required(message);
        return api::send_text_message(orvcl::pod::copy(text.text), static_cast<int32_t>(text.number));
    });
}

int32_t prlsdk_get_call_stats(tag_service_handle* sdk, void* call, int32_t selector, char* buffer, int32_t length)
{
    return guarded(__func__, sdk, int32_t{0}, [&](service& target) {
        orvlog_status(s_log_module, "*", "%s", __func__);
        int32_t result = 0;
        const api::get_call_stats request(selector, buffer, length, &result);
        return wait_for_length(target, fsm::event::session_api_call_t(call_of(call), request), *request.completion,
                               result);
    });
}

int32_t prlsdk_get_session_stat(tag_service_handle* sdk, char* buffer, int32_t length)
{
    return guarded(__func__, sdk, int32_t{0}, [&](service& target) {
        orvlog_status(s_log_module, "*", "%s", __func__);
        int32_t result = 0;
        const api::get_session_stat request(buffer, length, &result);
        return wait_for_length(target, request, *request.completion, result);
    });
}

// ---- Media, default devices and bandwidth ----

void prlsdk_set_audio_media(tag_service_handle* sdk, void* call, uint8_t enable,
                            const tag_prlsdk_audio_media_info* media)
{
    post(__func__, sdk, [&] {
        if (enable == 0)
            return api::set_media(call_of(call), 0, std::make_shared<audio_media_info>(PRLSDK_MEDIA_MODE_NONE));
        const tag_prlsdk_audio_media_info& record = required(media);
        require_frame_callback(record.render);
        return api::set_media(call_of(call), 1, std::make_shared<audio_media_info>(record));
    });
}

void prlsdk_set_video_media(tag_service_handle* sdk, void* call, uint8_t enable,
                            const tag_prlsdk_video_media_info* media)
{
    guarded(__func__, sdk, [&](service& target) {
        if (enable == 0) {
            post(__func__, sdk, [&] {
                return api::set_media(call_of(call), 0, std::make_shared<video_media_info>(PRLSDK_MEDIA_MODE_NONE));
            });
            return;
        }
        tag_prlsdk_video_media_info record = required(media);
        require_frame_callback(record.capture);
        require_frame_callback(record.render);
        if (wants_polled_renderer(target, record))
            record = with_polled_renderer(record, sdk);
        post(__func__, sdk, [&] { return api::set_media(call_of(call), 1, std::make_shared<video_media_info>(record)); });
    });
}

void prlsdk_set_custom_media(tag_service_handle* sdk, void* call, int32_t enable,
                             const tag_prlsdk_custom_media_info* media)
{
    post(__func__, sdk, [&] {
        const tag_prlsdk_custom_media_info& record = required(media);
        return api::set_media(call_of(call), static_cast<uint8_t>(enable != 0),
                              std::make_shared<custom_media_info>(record.mode, orvcl::pod::copy(record.name),
                                                                  record.value, record.flag));
    });
}

void prlsdk_set_default_devices(tag_service_handle* sdk, prlsdk_media_type type,
                                const tag_prlsdk_media_device_info_list* capture,
                                const tag_prlsdk_media_device_info_list* render)
{
    const auto devices = [](const tag_prlsdk_media_device_info_list* list) {
        if (list == nullptr)
            return media_device_list();
        require_frame_callback(*list);
        return to_device_list(*list);
    };
    post(__func__, sdk, [&] {
        media_device_list inputs = devices(capture), outputs = devices(render);
        if (!inputs.empty())
            orvlog_status(s_log_module, "*", "catp device=[%s]", inputs.front().name.c_str());
        if (!outputs.empty())
            orvlog_status(s_log_module, "*", "rndr device=[%s]", outputs.front().name.c_str());
        return api::set_default_devices(type, std::move(inputs), std::move(outputs));
    });
}

void prlsdk_detect_bandwidth(tag_service_handle* sdk)
{
    post(__func__, sdk, [] { return api::detect_bw(); });
}

// ---- Sounds and ringing ----

void prlsdk_set_default_ringtone(tag_service_handle* sdk, const tag_pod_string* path)
{
    post(__func__, sdk, [&] { return api::set_default_ringtone(path_of(path)); });
}

void prlsdk_set_session_ringtone(tag_service_handle* sdk, void* call, const tag_pod_string* path)
{
    post_to_call(__func__, sdk, call, [&] { return api::set_session_ringtone(path_of(path)); });
}

void prlsdk_set_default_ringing_params(tag_service_handle* sdk, const tag_prlsdk_ringing_info_list* list)
{
    post(__func__, sdk, [&] { return api::set_default_ringing_info(ringing_of(list)); });
}

void prlsdk_set_session_ringing_params(tag_service_handle* sdk, void* call, const tag_prlsdk_ringing_info_list* list)
{
    post_to_call(__func__, sdk, call, [&] { return api::set_ringing_info(ringing_of(list)); });
}

void prlsdk_mute_ringer(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::ringer_cmd(0); });
}

void prlsdk_unmute_ringer(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::ringer_cmd(1); });
}

void prlsdk_set_spk_vol(tag_service_handle* sdk, void* call, int32_t volume)
{
    post_audio_cmd(__func__, sdk, call, 2, 1, volume);
}

void prlsdk_get_spk_vol(tag_service_handle* sdk, void* call)
{
    post_audio_cmd(__func__, sdk, call, 3, 1, 0);
}

void prlsdk_mute_spk(tag_service_handle* sdk, void* call)
{
    post_audio_cmd(__func__, sdk, call, 0, 1, 0);
}

void prlsdk_unmute_spk(tag_service_handle* sdk, void* call)
{
    post_audio_cmd(__func__, sdk, call, 1, 1, 0);
}

void prlsdk_mute_mic(tag_service_handle* sdk, void* call)
{
    post_audio_cmd(__func__, sdk, call, 0, 0, 0);
}

void prlsdk_unmute_mic(tag_service_handle* sdk, void* call)
{
    post_audio_cmd(__func__, sdk, call, 1, 0, 0);
}

void prlsdk_start_sound_track(tag_service_handle* sdk, void* call, const tag_pod_string* path, float volume,
                              int32_t repeat)
{
    post_to_call(__func__, sdk, call, [&] { return api::start_sound_track(path_of(path), volume, repeat); });
}

void prlsdk_stop_sound_track(tag_service_handle* sdk, void* call)
{
    post_to_call(__func__, sdk, call, [] { return api::stop_sound_track(); });
}

void prlsdk_set_sound_track_vol(tag_service_handle* sdk, void* call, float volume)
{
    post_to_call(__func__, sdk, call, [&] { return api::set_sound_track_vol(volume); });
}

void prlsdk_send_sound_board(tag_service_handle* sdk, void* call, const tag_pod_string* path)
{
    post_to_call(__func__, sdk, call, [&] { return api::send_sound_board(path_of(path)); });
}

// ---- Video rendering, the local preview and snapshots ----

void prlsdk_start_local_video(tag_service_handle* sdk, const tag_prlsdk_media_device_info* camera,
                              const tag_prlsdk_video_render* render)
{
    post(__func__, sdk, [&] {
        const tag_prlsdk_media_device_info& device = required(camera);
        require_frame_callback(device);
        const tag_prlsdk_video_render& renderer = required(render);
        require_frame_callback(renderer);
        return api::start_local_video(media_device_info(device), video_render(renderer));
    });
}

void prlsdk_stop_local_video(tag_service_handle* sdk)
{
    post(__func__, sdk, [] { return api::stop_local_video(); });
}

void prlsdk_local_video_on_size(tag_service_handle* sdk)
{
    post_video(__func__, sdk, 2, 0);
}

void prlsdk_local_video_on_display_mode(tag_service_handle* sdk)
{
    post_video(__func__, sdk, 1, 0);
}

void prlsdk_local_video_on_paint(tag_service_handle* sdk, int32_t context)
{
    post_video(__func__, sdk, 0, context);
}

void prlsdk_video_render_on_size(tag_service_handle* sdk, void* call)
{
    post_call_video(__func__, sdk, call, 2, 0);
}

void prlsdk_video_render_on_display_mode(tag_service_handle* sdk, void* call)
{
    post_call_video(__func__, sdk, call, 1, 0);
}

void prlsdk_video_render_on_paint(tag_service_handle* sdk, void* call, int32_t context)
{
    post_call_video(__func__, sdk, call, 0, context);
}

void prlsdk_local_video_get_snapshot(tag_service_handle* sdk, prlsdk_video_pixel_format format)
{
    post(__func__, sdk, [&] { return api::local_video_snapshot(format); });
}

void prlsdk_video_get_snapshot(tag_service_handle* sdk, void* call, prlsdk_video_pixel_format format)
{
    post_to_call(__func__, sdk, call, [&] { return api::remote_video_snapshot(format); });
}

void prlsdk_video_keep_last_snapshot(tag_service_handle* sdk, void* call, uint8_t keep,
                                     prlsdk_video_pixel_format format)
{
    post_to_call(__func__, sdk, call, [&] { return api::keep_snapshot(keep, format); });
}

void prlsdk_video_free_snapshot(tag_service_handle* sdk, void* call, const tag_prlsdk_video_snapshot* snapshot)
{
    if (snapshot == nullptr)
        return;
    if (call == nullptr)
        post(__func__, sdk, [&] { return api::free_snapshot(snapshot->pixels); });
    else
        post_to_call(__func__, sdk, call, [&] { return api::free_snapshot(snapshot->pixels); });
}

void external_render_callback(prlsdk_video_render_cb_code, void*, void*) {}

} // extern "C"
