// The notification records that a call reports to its manager.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "prlsdk/prlsdk/media_info.h"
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

namespace prlsdk::fsm::event {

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
