// The host's requests as events: one class per request of the C interface with its identifier,
// its fields and its name ("api::" and the class name, logged once when made), and the wrapper
// that carries a request for one call to that call's own queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvcl/sf/complete_event.h"
#include "orvcl/smx/event_queue.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/session_create_info.h"

namespace prlsdk {

class session_base;
class outgoing_session;

// The host's callback: (call handle or none, callback code, payload, user value).
using host_callback = void (*)(void* call, int32_t code, void* payload, void* user);

// One ringing entry: the device it rings on (kind 1: an RTTTL tone, no device), the sound and
// whether it repeats.
struct ringing_info {
    int32_t kind = device_kind_default;
    std::string device;
    deep_pointer<video_render> renderer; // kind 4 only
    std::string file;                    // empty: the default sound of the kind
    bool loop = false;
};
using ringing_info_list = std::vector<ringing_info>;

// The call creation record of the host: a call type (3 a conference, 2 a telephone number, any
// other a user), then its five texts.
struct call_create_record {
    uint32_t call_type = 1;
    std::string local_id;
    std::string caller_id;
    std::string remote_id;
    std::string remote_display_name;
    std::string custom_data;
};

// The identifier every conference of the SDK carries: "CsConferenceId" of section "CallService"
// when it is six decimal digits, else "870293".
std::string configured_conference_id();

} // namespace prlsdk

namespace prlsdk::fsm::event {

// The first member of every record: its full name (family prefix and own name), logged when
// made if asked.
class named {
public:
    explicit named(const char* full_name, bool log = true);
    const std::string& event_name() const { return name_; }

private:
    std::string name_;
};

namespace api {

// A request without fields of its own.
template <int Id, const char* const& Name>
struct plain : named {
    static constexpr int id = Id;
    static constexpr const char* name = Name;
    plain() : named(name) {}
};

// A request whose one field is a value of type T.
template <int Id, const char* const& Name, class T>
struct with_value : named {
    static constexpr int id = Id;
    static constexpr const char* name = Name;
    explicit with_value(T value = {}) : named(name), value(std::move(value)) {}
    T value;
};

// A request the host waits for: its completion is set on every path.
template <int Id, const char* const& Name>
struct synchronous : named {
    static constexpr int id = Id;
    static constexpr const char* name = Name;
    synchronous() : named(name), completion(std::make_shared<orvcl::sf::complete_event>()) {}
    std::shared_ptr<orvcl::sf::complete_event> completion;
};

inline constexpr const char* s_start = "api::start";
inline constexpr const char* s_register_callback = "api::register_callback";
inline constexpr const char* s_unregister_callback = "api::unregister_callback";
inline constexpr const char* s_initiate_outgoing_session = "api::initiate_outgoing_session";
inline constexpr const char* s_incoming_ack = "api::incoming_ack";
inline constexpr const char* s_accept_incoming = "api::accept_incoming";
inline constexpr const char* s_decline_incoming = "api::decline_incoming";
inline constexpr const char* s_set_default_ringtone = "api::set_default_ringtone";
inline constexpr const char* s_set_session_ringtone = "api::set_session_ringtone";
inline constexpr const char* s_set_default_ringing_info = "api::set_default_ringing_info";
inline constexpr const char* s_set_ringing_info = "api::set_ringing_info";
inline constexpr const char* s_accept_update = "api::accept_update";
inline constexpr const char* s_reject_update = "api::reject_update";
inline constexpr const char* s_destroy_session = "api::destroy_session";
inline constexpr const char* s_hold = "api::hold";
inline constexpr const char* s_resume = "api::resume";
inline constexpr const char* s_send_sound_board = "api::send_sound_board";
inline constexpr const char* s_stop_sound_track = "api::stop_sound_track";
inline constexpr const char* s_set_sound_track_vol = "api::set_sound_track_vol";
inline constexpr const char* s_detect_bw = "api::detect_bw";
inline constexpr const char* s_stop = "api::stop";
inline constexpr const char* s_ringer_cmd = "api::ringer_cmd";
inline constexpr const char* s_get_call_stats = "api::get_call_stats";
inline constexpr const char* s_get_session_stat = "api::get_session_stat";
inline constexpr const char* s_send_dtmf = "api::send_dtmf";
inline constexpr const char* s_stop_local_video = "api::stop_local_video";
inline constexpr const char* s_remote_video_snapshot = "api::remote_video_snapshot";
inline constexpr const char* s_local_video_snapshot = "api::local_video_snapshot";
inline constexpr const char* s_free_snapshot = "api::free_snapshot";
inline constexpr const char* s_log_level = "api::log_level";

using start = plain<1002, s_start>;
using incoming_ack = plain<1010, s_incoming_ack>;
using accept_incoming = plain<1011, s_accept_incoming>;
using decline_incoming = with_value<1012, s_decline_incoming, int32_t>; // the reject cause
using set_default_ringtone = with_value<1014, s_set_default_ringtone, std::string>;
using set_session_ringtone = with_value<1015, s_set_session_ringtone, std::string>;
using set_default_ringing_info = with_value<1016, s_set_default_ringing_info, ringing_info_list>;
using set_ringing_info = with_value<1017, s_set_ringing_info, ringing_info_list>;
using accept_update = with_value<1020, s_accept_update, media_info_list>;
using reject_update = plain<1021, s_reject_update>;
using destroy_session = with_value<1022, s_destroy_session, session_base*>;
using hold = plain<1023, s_hold>;
using resume = plain<1024, s_resume>;
using send_sound_board = with_value<1026, s_send_sound_board, std::string>;
using stop_sound_track = plain<1028, s_stop_sound_track>;
using set_sound_track_vol = with_value<1029, s_set_sound_track_vol, float>;
using detect_bw = plain<1031, s_detect_bw>;
using ringer_cmd = with_value<1035, s_ringer_cmd, int32_t>; // 0 stop ringing, 1 ring again
using send_dtmf = with_value<1038, s_send_dtmf, prlsdk_dtmf_key>;
using stop_local_video = plain<1042, s_stop_local_video>;
using remote_video_snapshot = with_value<1043, s_remote_video_snapshot, prlsdk_video_pixel_format>;
using local_video_snapshot = with_value<1044, s_local_video_snapshot, prlsdk_video_pixel_format>;
using free_snapshot = with_value<1046, s_free_snapshot, void*>; // the picture's data
using log_level = with_value<1047, s_log_level, int32_t>;

struct stop : plain<1033, s_stop> {
    std::shared_ptr<orvcl::sf::complete_event> completion;
};

struct initiate_outgoing_session : with_value<1008, s_initiate_outgoing_session, session_base*> {
    using with_value::with_value;
};

// Registration of a host callback; the SDK thread completes it.
struct register_callback : synchronous<1003, s_register_callback> {
    register_callback(host_callback callback, void* user) : callback(callback), user(user) {}
    host_callback callback;
    void* user;
};
struct unregister_callback : synchronous<1004, s_unregister_callback> {
    unregister_callback(host_callback callback, void* user) : callback(callback), user(user) {}
    host_callback callback;
    void* user;
};

// The host's answer to the login challenge. Its texts are secrets: only the name is logged and
// every copy wipes them when it goes.
struct challenge_reply : named {
    static constexpr int id = 1005;
    static constexpr const char* name = "api::challenge_reply";
    challenge_reply(std::string first_cookie, std::string second_cookie, std::string crumb, std::string cookie_text,
                    int32_t auth_type)
        : named(name), first_cookie(std::move(first_cookie)), second_cookie(std::move(second_cookie)),
          crumb(std::move(crumb)), cookie_text(std::move(cookie_text)), auth_type(auth_type)
    {
    }
    challenge_reply(const challenge_reply&) = default;
    challenge_reply& operator=(const challenge_reply&) = default;
    ~challenge_reply();

    std::string first_cookie;
    std::string second_cookie;
    std::string crumb;
    std::string cookie_text;
    int32_t auth_type;
};

// A call placed by the host: its session and the parties of the create record.
template <class Session>
struct create_session_fields : named {
    create_session_fields(const char* full_name, std::shared_ptr<Session> session, const call_create_record& record,
                          int32_t to_kind)
        : named(full_name), session(std::move(session)), local_id(record.local_id), caller_id(record.caller_id),
          to(to_kind, record.remote_id,
             record.remote_display_name.empty() ? record.remote_id : record.remote_display_name),
          custom_data(record.custom_data)
    {
    }
    std::shared_ptr<Session> session;
    std::string local_id;
    std::string caller_id;
    end_point to;
    std::string custom_data;
};

struct create_outgoing_session : create_session_fields<outgoing_session> {
    static constexpr int id = 1006;
    static constexpr const char* name = "api::create_outgoing_session";
    // The callee is a telephone number for call type 2, else a user of the service.
    create_outgoing_session(std::shared_ptr<outgoing_session> session, const call_create_record& record)
        : create_session_fields(name, std::move(session), record,
                                record.call_type == 2 ? end_point::telephone : end_point::user)
    {
    }
};

// The conference call object comes from the call kinds that the SDK system is given.
struct create_conf_session : create_session_fields<session_base> {
    static constexpr int id = 1007;
    static constexpr const char* name = "api::create_conf_session";
    create_conf_session(std::shared_ptr<session_base> session, const call_create_record& record)
        : create_session_fields(name, std::move(session), record, end_point::conference),
          conf_id(configured_conference_id())
    {
    }
    std::string conf_id;
};

struct connect_ack : named {
    static constexpr int id = 1009;
    static constexpr const char* name = "api::connect_ack";
    connect_ack(session_base* session, int32_t value) : named(name), session(session), value(value) {}
    session_base* session;
    int32_t value;
};

struct set_default_devices : named {
    static constexpr int id = 1013;
    static constexpr const char* name = "api::set_default_devices";
    set_default_devices(int32_t media, media_device_list inputs, media_device_list outputs)
        : named(name), media(media), inputs(std::move(inputs)), outputs(std::move(outputs))
    {
    }
    int32_t media; // 1 audio, 2 video
    media_device_list inputs;
    media_device_list outputs;
};

struct set_media : named {
    static constexpr int id = 1018;
    static constexpr const char* name = "api::set_media";
    set_media(session_base* session, uint8_t enable, media_info_ptr media)
        : named(name), session(session), enable(enable), media(std::move(media))
    {
    }
    session_base* session; // none when the SDK posts it itself
    uint8_t enable;
    media_info_ptr media;
};

enum update_kind { update_hold = 0, update_resume = 1, update_media_change = 2 };

struct update_media : named {
    static constexpr int id = 1019;
    static constexpr const char* name = "api::update_media";
    explicit update_media(session_base* session = nullptr, int32_t kind = update_media_change)
        : named(name), session(session), kind(kind)
    {
    }
    session_base* session; // none when posted straight into the call's queue
    int32_t kind;
};

struct hangup : named {
    static constexpr int id = 1025;
    static constexpr const char* name = "api::hangup";
    explicit hangup(session_base* session, int32_t reason = 0) : named(name), session(session), reason(reason) {}
    session_base* session;
    int32_t reason;
};

struct start_sound_track : named {
    static constexpr int id = 1027;
    static constexpr const char* name = "api::start_sound_track";
    start_sound_track(std::string path, float volume, int32_t repeat)
        : named(name), path(std::move(path)), volume(volume), repeat(repeat)
    {
    }
    std::string path;
    float volume;
    int32_t repeat;
};

// Microphone and speaker: command, device (0 microphone, 1 speaker), value.
struct audio_cmd : named {
    static constexpr int id = 1034;
    static constexpr const char* name = "api::audio_cmd";
    audio_cmd(int32_t command, int32_t device, int32_t value)
        : named(name), command(command), device(device), value(value)
    {
    }
    int32_t command;
    int32_t device;
    int32_t value;
};

// A statistics text into the host's buffer; *length receives its length.
struct get_call_stats : synchronous<1036, s_get_call_stats> {
    get_call_stats(int32_t selector, char* buffer, int32_t size, int32_t* length)
        : selector(selector), buffer(buffer), size(size), length(length)
    {
    }
    int32_t selector;
    char* buffer;
    int32_t size;
    int32_t* length;
};
struct get_session_stat : synchronous<1037, s_get_session_stat> {
    get_session_stat(char* buffer, int32_t size, int32_t* length) : buffer(buffer), size(size), length(length) {}
    char* buffer;
    int32_t size;
    int32_t* length;
};

struct send_text_message : named {
    static constexpr int id = 1039;
    static constexpr const char* name = "api::send_text_message";
    send_text_message(std::string text, int32_t context) : named(name), text(std::move(text)), context(context) {}
    std::string text;
    int32_t context;
};

// A window event of a renderer: 0 paint (value: the drawing context), 1 display mode, 2 size.
struct video_render : named {
    static constexpr int id = 1040;
    static constexpr const char* name = "api::video_render";
    video_render(int32_t type, int32_t value) : named(name), type(type), value(value) {}
    int32_t type;
    int32_t value;
};

struct start_local_video : named {
    static constexpr int id = 1041;
    static constexpr const char* name = "api::start_local_video";
    start_local_video(media_device_info camera, prlsdk::video_render render)
        : named(name), camera(std::move(camera)), render(std::move(render))
    {
    }
    media_device_info camera;
    prlsdk::video_render render;
};

struct keep_snapshot : named {
    static constexpr int id = 1045;
    static constexpr const char* name = "api::keep_snapshot";
    keep_snapshot(uint8_t keep, prlsdk_video_pixel_format format) : named(name), keep(keep), format(format) {}
    uint8_t keep;
    prlsdk_video_pixel_format format;
};

} // namespace api

// A request for one call, carried to that call's queue: the SDK queue holds the wrapper, whose
// copies share the one request until post_to_session puts a copy of it into the call's queue.
class session_api_call : public named {
public:
    static constexpr int id = 17;
    static constexpr const char* name = "session_api_call";

    int request_id() const { return request_->id(); }
    const char* request_name() const { return request_->name(); }
    void post_to_session(orvcl::smx::event_queue& queue) const { request_->post(queue); }

    session_base* session;
    // The inner request's completion when it has one: a wrapper dropped on its way completes it
    // with failure, so that the waiting host returns.
    std::shared_ptr<orvcl::sf::complete_event> completion;

protected:
    struct routed {
        virtual ~routed() = default;
        virtual int id() const = 0;
        virtual const char* name() const = 0;
        virtual void post(orvcl::smx::event_queue& queue) const = 0;
    };
    session_api_call(session_base* session, std::shared_ptr<const routed> request)
        : named(name), session(session), request_(std::move(request))
    {
    }

private:
    std::shared_ptr<const routed> request_;
};

template <class Request>
class session_api_call_t : public session_api_call {
public:
    using posted_as = session_api_call; // its request travels behind the base's shared holder
    session_api_call_t(session_base* session, Request request)
        : session_api_call(session, std::make_shared<const held>(request))
    {
        if constexpr (requires { request.completion; })
            completion = request.completion;
    }

private:
    struct held : routed {
        explicit held(Request request) : request(std::move(request)) {}
        int id() const override { return Request::id; }
        const char* name() const override { return Request::name; }
        void post(orvcl::smx::event_queue& queue) const override { queue.post(request); }
        Request request;
    };
};

} // namespace prlsdk::fsm::event
