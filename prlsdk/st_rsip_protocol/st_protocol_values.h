#pragma once

// The owned forms of the signalling records: each C record handed in is copied into one of
// these, so the verb can be queued and the caller may free its record at once; `get` flattens a
// value back into its C record, pointing into the value.
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"
#include "prlsdk/st_rsip_protocol/st_protocol_records.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rmp {

struct proxy_profile {
    int32_t kind = 0;
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
};

namespace detail {

// Owned values of a tag_st_list and the C elements last built from them.
template <class Value, class Record>
struct list_wrapper {
    std::vector<Value> values;
    mutable std::unique_ptr<Record[]> records;

    list_wrapper() = default;
    // A copy holds the values; its C elements are built afresh by its own get.
    list_wrapper(const list_wrapper& other) : values(other.values) {}
    list_wrapper& operator=(const list_wrapper& other)
    {
        if (this != &other) {
            values = other.values;
            records.reset();
        }
        return *this;
    }
    list_wrapper(list_wrapper&&) noexcept = default;
    list_wrapper& operator=(list_wrapper&&) noexcept = default;

    // The elements of a C list, each read by its own size.
    template <class Read>
    static list_wrapper from(const tag_st_list& list, Read read)
    {
        list_wrapper wrapper;
        for (int32_t i = 0; i < list.count; ++i) {
            const auto* element = static_cast<const char*>(list.items) + static_cast<size_t>(i) * sizeof(Record);
            wrapper.values.push_back(read(*reinterpret_cast<const Record*>(element)));
        }
        return wrapper;
    }

    // A new C list pointing into this wrapper; an empty one is all zero.
    template <class Write>
    tag_st_list get(Write write) const
    {
        if (values.empty()) {
            return {0, 0, nullptr};
        }
        auto built = std::make_unique<Record[]>(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            write(values[i], built[i]);
        }
        records = std::move(built);
        return {static_cast<int32_t>(values.size()), static_cast<int32_t>(sizeof(Record)), records.get()};
    }
};

} // namespace detail
} // namespace rmp

namespace st_protocol {

struct supported_mime {
    std::string subtype;
};

struct create_info {
    create_info() = default;
    explicit create_info(const tag_st_protocol_create_info& info);

    int32_t thread_priority = 0;
    int32_t version_major = 0;
    int32_t version_minor = 0;
    int32_t reserved = 0;
    bool detailed_log = false;
    std::string server_domain;
    bool use_tcp = false;
    std::vector<supported_mime> custom_subtypes;
    int32_t session_expires = 0;
    int32_t min_se = 0;
    rmp::proxy_profile proxy;
    tag_service_handle* callstat_handle = nullptr;

    // The session-timer values a call uses: a negative session_expires makes both 90.
    std::pair<int32_t, int32_t> session_timers() const;
};

struct login_info {
    login_info() = default;
    explicit login_info(const tag_st_login_info& info);

    std::string user_name;
    std::string account;
    std::string password;
    std::string server_domain;
    std::string server_address;
    uint16_t server_port = 443;
    std::string local_address;
    int32_t expiry = 3600;
};

using auth_response = rmp::custom_params;

struct subscribe_params {
    subscribe_params() = default;
    explicit subscribe_params(const tag_st_subscribe_params& params)
        : package(orvcl::pod::copy(params.package)), expiry(params.expiry)
    {
    }
    std::string package;
    int32_t expiry = 0;
};

struct codec_info_base {
    int32_t payload_type = 0;
    std::string name;
};

struct audio_codec_info : codec_info_base {
    int32_t rate = 0;
    int32_t channels = 0;
    std::string fmtp;
};

struct video_codec_info : codec_info_base {
    int32_t rate = 0;
    int32_t opaque_1 = 0;
    int32_t opaque_2 = 0;
};

struct custom_codec_info : codec_info_base {
    int32_t rate = 0;
};

template <class Codec, class Record>
struct codec_list : rmp::detail::list_wrapper<Codec, Record> {};

struct media_info {
    // An empty description of that kind: its codec vector exists and is empty.
    explicit media_info(tag_st_media_type type = ST_MEDIA_TYPE_AUDIO);
    explicit media_info(const tag_st_media_info& info);

    void get(tag_st_media_info& out) const;

    tag_st_media_type type;
    orvane_extension_helper attributes;
    tag_st_media_sendrecv_type mode = ST_MEDIA_SENDRECV_UNDEFINED;
    std::string address;
    int32_t port = 0;
    int32_t bandwidth = 0;
    int32_t ptime = 0;
    int32_t maxptime = 0;
    // Only the vector of the description's kind is set: audio for 0, video for 1, custom else.
    std::shared_ptr<codec_list<audio_codec_info, tag_st_audio_codec_info>> audio_codecs;
    std::shared_ptr<codec_list<video_codec_info, tag_st_video_codec_info>> video_codecs;
    std::shared_ptr<codec_list<custom_codec_info, tag_st_custom_codec_info>> custom_codecs;
};

struct media_data {
    media_data() = default;
    explicit media_data(const tag_st_media_data& data);

    void get(tag_st_media_data& out) const;

    std::string address;
    int32_t bandwidth = 0;
    rmp::detail::list_wrapper<media_info, tag_st_media_info> media_list;
};

struct session_params {
    session_params() = default;
    explicit session_params(const tag_st_session_params& params);

    void get(tag_st_session_params& out) const;

    std::string local_user;
    std::string local_display_name;
    std::string remote_user;
    std::string remote_display_name;
    media_data media;
    rmp::custom_params custom;
};

} // namespace st_protocol
