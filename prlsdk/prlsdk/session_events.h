// The notification records that a call reports to its manager.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/media_info.h"
#include "orvcl/pod.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace prlsdk {

class session_base;

// What ended a call.
enum release_kind {
    release_network_failure = 1,
    release_login_failed = 2,
    release_relay_failed = 3,
    release_by_signalling = 4,
    release_action_error = 5,
    release_local_hangup = 6
};

} // namespace prlsdk

namespace prlsdk {

// The data of a session-information notification; copies clone it by its kind.
struct call_info_data_base {
    virtual ~call_info_data_base() = default;
    virtual std::unique_ptr<call_info_data_base> clone() const = 0;
};

template <int Code>
struct call_info_pair : call_info_data_base {
    call_info_pair(int32_t first = 0, int32_t second = 0) : first(first), second(second) {}
    std::unique_ptr<call_info_data_base> clone() const override { return std::make_unique<call_info_pair>(*this); }
    int32_t first;
    int32_t second;
};

using incoming_frame_rate_data = call_info_pair<47>; // frame rate, bit rate
using incoming_frame_size = call_info_pair<54>;      // width, height

} // namespace prlsdk

namespace prlsdk::fsm::event {

// The notification of one call: its id and name and the session that posts it.
template <int Id, const char* const& Name>
struct notification {
    static constexpr int id = Id;
    static constexpr const char* name = Name;
    session_base* session = nullptr;
};

inline constexpr const char* s_notify_session_info = "notify_session_info";
inline constexpr const char* s_notify_session_audio_event = "notify_session_audio_event";
inline constexpr const char* s_notify_call_stats = "notify_call_stats";
inline constexpr const char* s_notify_session_incoming_dtmf = "notify_session_incoming_dtmf";
inline constexpr const char* s_notify_sound_board_status = "notify_sound_board_status";
inline constexpr const char* s_notify_sound_track_status = "notify_sound_track_status";
inline constexpr const char* s_notify_sound_track_streaming_status = "notify_sound_track_streaming_status";
inline constexpr const char* s_notify_sound_track_streaming_pos = "notify_sound_track_streaming_pos";
inline constexpr const char* s_notify_pstn_billing = "notify_pstn_billing";
inline constexpr const char* s_notify_send_message = "notify_send_message";
inline constexpr const char* s_notify_remote_message = "notify_remote_message";
inline constexpr const char* s_notify_call_forward = "notify_call_forward";
inline constexpr const char* s_notify_remote_video_snapshot = "notify_remote_video_snapshot";

struct notify_session_info : notification<7, s_notify_session_info> {
    notify_session_info(int32_t code = 0, std::unique_ptr<call_info_data_base> data = nullptr)
        : code(code), data(std::move(data))
    {
    }
    notify_session_info(const notify_session_info& other)
        : notification(other), code(other.code), data(other.data ? other.data->clone() : nullptr)
    {
    }
    notify_session_info& operator=(const notify_session_info& other)
    {
        if (this != &other) {
            notification::operator=(other);
            code = other.code;
            data = other.data ? other.data->clone() : nullptr;
        }
        return *this;
    }
    int32_t code;
    std::unique_ptr<call_info_data_base> data; // for codes 47 and 54 only
};
struct notify_session_audio_event : notification<9, s_notify_session_audio_event> {
    int32_t operation = 0;
    int32_t level = 0;
};
struct notify_call_stats : notification<10, s_notify_call_stats> {
    tag_service_handle* stats = nullptr;
};
struct notify_session_incoming_dtmf : notification<11, s_notify_session_incoming_dtmf> {
    int32_t digit = 0;
};
struct notify_sound_board_status : notification<18, s_notify_sound_board_status> {
    bool playing = false;
};
struct notify_sound_track_status : notification<19, s_notify_sound_track_status> {
    bool playing = false;
};
struct notify_sound_track_streaming_status : notification<20, s_notify_sound_track_streaming_status> {
    bool streaming = false;
};
struct notify_sound_track_streaming_pos : notification<21, s_notify_sound_track_streaming_pos> {
    int32_t first = 0;
    int32_t second = 0;
};
struct notify_pstn_billing : notification<27, s_notify_pstn_billing> {
    int32_t minutes_remaining = 0;
    int32_t charged = 0;
    int32_t session_limit = 0;
    int32_t charge_rate = 0; // thousandths
};
struct notify_send_message : notification<28, s_notify_send_message> {
    bool sent = false;
    uint32_t number = 0; // the host's number of the text message
};
struct notify_remote_message : notification<29, s_notify_remote_message> {
    std::string text;
};
struct notify_call_forward : notification<30, s_notify_call_forward> {
    std::string destination;
};
struct notify_remote_video_snapshot : notification<32, s_notify_remote_video_snapshot> {
    int32_t pixel_format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t size = 0;
    std::shared_ptr<std::vector<unsigned char>> picture;
};

// A call's state, and for a released call why it ended.
struct notify_session_state {
    static constexpr int id = 8;
    static constexpr const char* name = "notify_session_state";

    int32_t state = 0;
    std::time_t time = 0;
    session_base* session = nullptr;
    media_info_list media;
    int32_t release_kind = 0;
    int32_t release_reason = 0; // the signalling session's, for release kind 4
    int32_t protocol_code = 0;  // the status code of the final response
    orvane_extension_helper custom_body;
    orvane_extension_helper custom_headers;
    int32_t error_code = 0;     // the action error, for release kind 5
    int32_t release_detail = 0; // the network failure reason, for release kind 1
    int32_t duration = 0;       // seconds from connection to release
    std::string peer_number;
    std::string feedback;
};

} // namespace prlsdk::fsm::event
