// Who calls whom: the parties of a call and the create infos from which a call's service is
// built, with the getters through which the call machines read the two parties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/prlsdk/media_connection_list.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/settings.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"
#include "prlsdk/st_session/st_session.h"

namespace flux::audio {
struct conference;
}

namespace prlsdk {

struct end_point {
    enum type { telephone = 0, user = 1, conference = 2 };

    end_point(int32_t kind = user, std::string number = {}, std::string display_name = {})
        : kind(kind), number(std::move(number)), display_name(std::move(display_name))
    {
    }

    int32_t kind;
    std::string number;
    std::string display_name;
};

// The called party of an incoming call.
struct remote_to_point {
    end_point point;
};

// The calling party of an incoming call.
struct remote_from_point {
    // Empty for a telephone caller whose name is "anonymous" in any case, else the stored name.
    const std::string& get_display_name() const;
    end_point point;
};

// The called party of an outgoing or conference call.
struct local_to_end_point {
    end_point point;
};

// The calling side of an outgoing or conference call.
struct local_from_end_point {
    int32_t user_call = 1; // 0 for a call to a telephone number
    std::string number;
    std::string display_name;
    std::string caller_id; // presented on a telephone call
};

// The calling side of a call to a telephone number from the caller-id number: an "anonymous"
// caller id, in any case, is shown as "anonymous" and presents none.
local_from_end_point telephone_caller(const std::string& number, const std::string& caller_id);

class session_create_info {
public:
    session_create_info(tag_st_session_session_dir direction, tag_pod_thread_priority thread_priority,
                        tag_service_handle* protocol, const settings& sdk_settings, std::string local_address,
                        P2PCENatType_ nat_type)
        : direction(direction), thread_priority(thread_priority), protocol(protocol), sdk_settings(sdk_settings),
          local_address(std::move(local_address)), nat_type(nat_type)
    {
    }
    virtual ~session_create_info() = default;
    virtual const std::string& get_from_number() const = 0;
    virtual const std::string& get_from_display_name() const = 0;
    virtual const std::string& get_to_number() const = 0;
    virtual const std::string& get_to_display_name() const = 0;

    tag_st_session_session_dir direction;
    tag_pod_thread_priority thread_priority;
    tag_service_handle* protocol; // not owned
    settings sdk_settings;
    std::string local_address;
    P2PCENatType_ nat_type;
    media_device_list audio_capture;
    media_device_list audio_render;
    media_device_list video_capture;
    media_device_list video_render;
};

namespace in {

class service_create_info : public session_create_info {
public:
    explicit service_create_info(tag_service_handle* protocol)
        : session_create_info(ST_SESSION_DIR_INCOMING, 1, protocol, settings(), {}, PNT_Error)
    {
    }
    const std::string& get_from_number() const override;
    const std::string& get_from_display_name() const override { return from.get_display_name(); }
    const std::string& get_to_number() const override { return to.point.number; }
    const std::string& get_to_display_name() const override { return to.point.display_name; }
    virtual std::string get_relay() const { return relay; }

    remote_from_point from;
    remote_to_point to;
    void* protocol_session = nullptr;
    media_connection_list media_offer;
    rmp::custom_params custom_params;
    std::string token;
    std::string relay;
    std::string peer_user_agent;
    bool pstn = false;
    std::string conf_id;
    bool has_conf_id = false;
    // The mix of the conference whose mixer answered the call; none for a call of its own,
    // whatever conference the caller named.
    std::shared_ptr<flux::audio::conference> mix;
    uint8_t session_flag = 0;
    int32_t session_param = 0;
};

} // namespace in

// The getters of the calls this side places.
class local_session_create_info : public session_create_info {
public:
    using session_create_info::session_create_info;
    const std::string& get_from_number() const override { return from.number; }
    const std::string& get_from_display_name() const override;
    const std::string& get_to_number() const override { return to.point.number; }
    const std::string& get_to_display_name() const override { return to.point.display_name; }

    local_from_end_point from;
    local_to_end_point to;
    std::string custom_data;
    bool logged_in = false;
};

namespace out {

class service_create_info : public local_session_create_info {
public:
    using local_session_create_info::local_session_create_info;
};

} // namespace out

namespace conf {

class service_create_info : public local_session_create_info {
public:
    using local_session_create_info::local_session_create_info;
    std::string conf_id;
    bool start_flag = true; // the conference's outgoing call connects once the host places it
};

} // namespace conf

} // namespace prlsdk
