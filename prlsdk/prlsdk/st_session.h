// The call's signalling session as its context holds it: the call session service of one call,
// whose callback codes become events of the call's queue. Every event copies what it needs from
// the code's payload, which lives only during the callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvcl/smx/event_queue.h"
#include "prlsdk/prlsdk/api_events.h"
#include "prlsdk/prlsdk/generic_service.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"
#include "prlsdk/st_session/st_session.h"

namespace prlsdk::fsm::event::sts {

// The custom data of a signalling message: body parts first, extension headers second.
struct custom_lists {
    custom_lists() = default;
    explicit custom_lists(const tag_orvane_custom_data& data) : body(data.content), headers(data.headers) {}
    rmp::custom_params params() const
    {
        rmp::custom_params both;
        both.content = body;
        both.headers = headers;
        return both;
    }
    orvane_extension_helper body;
    orvane_extension_helper headers;
};

// An offer or answer within the call: its media lines and custom data.
struct mid_session : custom_lists {
    mid_session() = default;
    explicit mid_session(const tag_st_session_event_mid_session& record) : custom_lists(record.custom)
    {
        media.set(record.media.media_list);
    }
    media_connection_list media;
};

template <int Id, const char* const& Name, class Fields = custom_lists>
struct event : named, Fields {
    static constexpr int id = Id;
    static constexpr const char* name = Name;
    event() : named(name) {}
    template <class Record>
    explicit event(const Record& record) : named(name), Fields(record)
    {
    }
};

struct no_fields {};

inline constexpr const char* s_released = "st_session::released";
inline constexpr const char* s_allocation_info = "st_session::allocation_info";
inline constexpr const char* s_allocation_failed = "st_session::allocation_failed";
inline constexpr const char* s_ringback = "st_session::ringback";
inline constexpr const char* s_progress = "st_session::progress";
inline constexpr const char* s_trying = "st_session::trying";
inline constexpr const char* s_connected = "st_session::connected";
inline constexpr const char* s_hold_ok = "st_session::hold_ok";
inline constexpr const char* s_hold_fail = "st_session::hold_fail";
inline constexpr const char* s_resume_ok = "st_session::resume_ok";
inline constexpr const char* s_resume_fail = "st_session::resume_fail";
inline constexpr const char* s_remote_hold = "st_session::remote_hold";
inline constexpr const char* s_remote_resume = "st_session::remote_resume";
inline constexpr const char* s_remote_update = "st_session::remote_update";
inline constexpr const char* s_accept_ack = "st_session::accept_ack";
inline constexpr const char* s_update_ok = "st_session::update_ok";
inline constexpr const char* s_update_failed = "st_session::update_failed";
inline constexpr const char* s_custom_msg = "st_session::custom_msg";
inline constexpr const char* s_remote_custom_msg = "st_session::remote_custom_msg";
inline constexpr const char* s_remote_update_ok = "st_session::remote_update_ok";
inline constexpr const char* s_remote_update_fail = "st_session::remote_update_fail";

struct release_fields : custom_lists {
    release_fields() = default;
    explicit release_fields(const tag_st_session_event_released& record)
        : custom_lists(record.custom), reason(record.reason), code(record.code)
    {
    }
    int32_t reason = ST_SESSION_RELEASED_NONE; // tag_st_session_released_reason
    int32_t code = 0;                          // the protocol's status code
};

struct allocation_fields {
    std::string server_info;
    std::vector<std::string> tokens;
    std::string peer_user_agent;
    bool pstn = false;
};

struct custom_msg_fields {
    bool delivered = false;
    void* user = nullptr;
};

using released = event<3003, s_released, release_fields>;
using allocation_info = event<3004, s_allocation_info, allocation_fields>;
using allocation_failed = event<3005, s_allocation_failed, no_fields>;
using ringback = event<3007, s_ringback, mid_session>;
using progress = event<3008, s_progress, mid_session>;
using trying = event<3009, s_trying, no_fields>;
using connected = event<3010, s_connected, mid_session>;
using hold_ok = event<3011, s_hold_ok, no_fields>;
using hold_fail = event<3012, s_hold_fail, no_fields>;
using resume_ok = event<3013, s_resume_ok, no_fields>;
using resume_fail = event<3014, s_resume_fail, no_fields>;
using remote_hold = event<3015, s_remote_hold, no_fields>;
using remote_resume = event<3016, s_remote_resume, no_fields>;
using remote_update = event<3017, s_remote_update, mid_session>;
using accept_ack = event<3018, s_accept_ack, no_fields>;
using update_ok = event<3019, s_update_ok, mid_session>;
using update_failed = event<3020, s_update_failed, release_fields>; // reason: the failure's
using custom_msg = event<3023, s_custom_msg, custom_msg_fields>;
using remote_custom_msg = event<3024, s_remote_custom_msg, custom_lists>;
using remote_update_ok = event<3025, s_remote_update_ok, no_fields>;
using remote_update_fail = event<3026, s_remote_update_fail, release_fields>;

} // namespace prlsdk::fsm::event::sts

namespace prlsdk {

// The tokens of a relay allocation answer: every "<token>...</token>" of the "orvane+xml" body
// part, else the "Orv-Token" header as the only token (empty when absent). At most 32 tokens of
// at most 1024 bytes each; an answer with none, or with more or longer ones, throws.
std::vector<std::string> parse_relay_tokens(const orvane_extension_helper& headers,
                                            const tag_orvane_extension_data_list& body);

class st_session : public generic_service<tag_st_session_create_info> {
public:
    // Creates the call's session service and registers with it; throws "unable to create the
    // service" or "unable to register the service callback".
    st_session(const tag_st_session_create_info& info, orvcl::smx::event_queue& queue);
    // Adopts a session service made elsewhere (by its own create function) and registers with it.
    st_session(tag_service_handle* handle, orvcl::smx::event_queue& queue);
    ~st_session() override;

    // On the session service's thread: posts the event of the code to the call's queue.
    void on_event(int code, void* data) override;

    tag_service_handle* session() const { return reinterpret_cast<tag_service_handle*>(handle()); }

private:
    void on_allocation(const tag_orvane_custom_data& custom);

    orvcl::smx::event_queue& queue_;
};

} // namespace prlsdk
