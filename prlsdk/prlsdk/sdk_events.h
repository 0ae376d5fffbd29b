// The records through which the SDK's machines talk: registration outcomes, call creation, media
// updates, default devices, settings updates and the joining of an incoming call to a
// conference. Each carries its full name (a family prefix and its own name); the family bases
// log "firing event: %s" when a record is made, never when it is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvcl/sf/complete_event.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/session_create_info.h"
#include "prlsdk/prlsdk/settings.h"

namespace prlsdk {

class session_base;
class conference_session;
class outgoing_session;
namespace in {
class service;
}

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

namespace streg {

struct authenticating : named {
    static constexpr int id = 2003;
    static constexpr const char* name = "st_reg::authenticating";
    explicit authenticating(const tag_pod_string& text) : named(name), challenge(orvcl::pod::copy(text)) {}
    std::string challenge;
};
struct login_ok : named {
    static constexpr int id = 2004;
    static constexpr const char* name = "st_reg::login_ok";
    login_ok() : named(name) {}
    std::string local_address;
    uint16_t server_port = 0;
    int32_t keepalive_min = 58;
    int32_t keepalive_max = 598;
};
struct new_incoming_session : named {
    static constexpr int id = 2005;
    static constexpr const char* name = "st_reg::new_incoming_session";
    explicit new_incoming_session(std::shared_ptr<in::service> service) : named(name), service(std::move(service))
    {
    }
    std::shared_ptr<in::service> service;
};
struct logout_ok : named {
    static constexpr int id = 2006;
    static constexpr const char* name = "st_reg::logout_ok";
    logout_ok() : named(name) {}
};
struct login_failed : named {
    static constexpr int id = 2007;
    static constexpr const char* name = "st_reg::login_failed";
    explicit login_failed(int32_t reason) : named(name), reason(reason) {}
    int32_t reason; // tag_st_reg_register_fail_reason
};
struct network_error : named {
    static constexpr int id = 2008;
    static constexpr const char* name = "st_reg::network_error";
    explicit network_error(int32_t reason) : named(name), reason(reason) {}
    int32_t reason; // tag_st_reg_network_fail_reason
};

} // namespace streg

namespace api {

// A call's start, put at the front of its queue, and its stop, after what is queued.
struct start : named {
    static constexpr int id = 1002;
    static constexpr const char* name = "api::start";
    start() : named(name) {}
};
struct stop : named {
    static constexpr int id = 1033;
    static constexpr const char* name = "api::stop";
    stop() : named(name) {}
    std::shared_ptr<orvcl::sf::complete_event> completion;
};

// A call placed by the host: its session and the parties of the create record.
template <class Session>
struct create_session_fields : named {
    create_session_fields(const char* full_name, std::shared_ptr<Session> session, const call_create_record& record,
                          int32_t to_kind)
        : named(full_name), session(std::move(session)), local_id(record.local_id),
          caller_id(record.caller_id),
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

struct create_conf_session : create_session_fields<conference_session> {
    static constexpr int id = 1007;
    static constexpr const char* name = "api::create_conf_session";
    create_conf_session(std::shared_ptr<conference_session> session, const call_create_record& record)
        : create_session_fields(name, std::move(session), record, end_point::conference),
          conf_id(configured_conference_id())
    {
    }
    std::string conf_id;
};

struct set_default_devices : named {
    static constexpr int id = 1013;
    static constexpr const char* name = "api::set_default_devices";
    set_default_devices(int32_t media, media_device_list inputs, media_device_list outputs)
        : named(name), media(media), inputs(std::move(inputs)),
          outputs(std::move(outputs))
    {
    }
    int32_t media; // 1 audio, 2 video
    media_device_list inputs;
    media_device_list outputs;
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

} // namespace api

struct update_settings : named {
    static constexpr int id = 16;
    static constexpr const char* name = "update_settings";
    explicit update_settings(const prlsdk::settings& settings) : named(name), settings(settings)
    {
    }
    prlsdk::settings settings;
};

namespace conf {

struct add_incoming : named {
    static constexpr int id = 7005;
    static constexpr const char* name = "conf::add_incoming";
    add_incoming(std::shared_ptr<in::service> service, const prlsdk::settings& settings, media_info_list media_list)
        : named(name), service(std::move(service)), settings(settings),
          media_list(std::move(media_list))
    {
    }
    std::shared_ptr<in::service> service;
    prlsdk::settings settings;
    media_info_list media_list;
};

} // namespace conf

} // namespace prlsdk::fsm::event
