/*
 * Converts the signalling records between their C form and owned C++ values. Constructors copy
 * inwards, from session_params through media_data and media_info down to the single codecs, so the
 * value no longer depends on the caller's strings and arrays. The get methods go the same way
 * outwards, but they lend: strings and lists in the C record point into the value. Such a record
 * must be used while the value lives unchanged and before the next get, which replaces the arrays
 * built by the last one.
 */
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

namespace st_protocol {
namespace {

using orvcl::pod::copy;
using rmp::pod_view;

// Copies a C codec list into a new shared list. A count of zero gives an empty list, not a null
// pointer.
template <class Codec, class Record>
std::shared_ptr<codec_list<Codec, Record>> readCodecs(const tag_st_list& list)
{
    auto codecs = std::make_shared<codec_list<Codec, Record>>();
    // from returns the plain list_wrapper base, so the result is moved into the base part of the
    // codec_list.
    static_cast<rmp::detail::list_wrapper<Codec, Record>&>(*codecs)
        = rmp::detail::list_wrapper<Codec, Record>::from(list, [](const Record& record) {
              Codec codec;
              codec.payload_type = record.payload_type;
              codec.name = copy(record.name);
              codec.rate = record.rate;
              // The choice is made at compile time because the record types have different fields;
              // custom codecs carry just the three common ones above.
              if constexpr (std::is_same_v<Record, tag_st_audio_codec_info>) {
                  codec.channels = record.channels;
                  codec.fmtp = copy(record.fmtp);
              } else if constexpr (std::is_same_v<Record, tag_st_video_codec_info>) {
                  codec.opaque_1 = record.opaque_1;
                  codec.opaque_2 = record.opaque_2;
              }
              return codec;
          });
    return codecs;
}

// Lends a C list whose elements belong to the shared codec list. Copies of a media_info share that
// list, so flattening one copy frees the elements lent earlier through another.
template <class Codec, class Record>
tag_st_list writeCodecs(const std::shared_ptr<codec_list<Codec, Record>>& codecs)
{
    // The same all-zero list that get gives for an empty one, so a reader of the record cannot
    // tell a missing list from an empty one.
    if (!codecs) {
        return {0, 0, nullptr};
    }
    return codecs->get([](const Codec& codec, Record& record) {
        record = Record{};
        record.payload_type = codec.payload_type;
        record.name = pod_view(codec.name);
        record.rate = codec.rate;
        if constexpr (std::is_same_v<Record, tag_st_audio_codec_info>) {
            record.channels = codec.channels;
            record.fmtp = pod_view(codec.fmtp);
        } else if constexpr (std::is_same_v<Record, tag_st_video_codec_info>) {
            record.opaque_1 = codec.opaque_1;
            record.opaque_2 = codec.opaque_2;
        }
    });
}

} // namespace

// Strings and subtypes are copied, but callstat_handle remains the caller's handle, so the
// collector has to outlive its use through this value.
create_info::create_info(const tag_st_protocol_create_info& info)
    : thread_priority(info.thread_priority), version_major(info.version_major), version_minor(info.version_minor),
      reserved(info.reserved), detailed_log(info.detailed_log != 0), server_domain(copy(info.server_domain)),
      use_tcp(info.use_tcp != 0), session_expires(info.session_expires), min_se(info.min_se),
      proxy{info.proxy_kind, copy(info.proxy_host), info.proxy_port, copy(info.proxy_user), copy(info.proxy_password)},
      callstat_handle(info.callstat_handle)
{
    // A count of zero or less adds nothing; with a positive count, items must point to that many
    // strings.
    for (int32_t i = 0; i < info.custom_subtypes.count; ++i) {
        custom_subtypes.push_back({copy(static_cast<const tag_pod_string*>(info.custom_subtypes.items)[i])});
    }
}

// Leaves the stored fields alone and works out the pair on each call: -1 and 1800 give 90 and 90,
// while 1800 and 120 come back as they are.
std::pair<int32_t, int32_t> create_info::session_timers() const
{
    return session_expires < 0 ? std::pair<int32_t, int32_t>(90, 90) : std::pair(session_expires, min_se);
}

// Port and expiry are taken from the record even when 0; the defaults 443 and 3600 apply to a
// default-built value only.
login_info::login_info(const tag_st_login_info& info)
    : user_name(copy(info.user_name)), account(copy(info.account)), password(copy(info.password)),
      server_domain(copy(info.server_domain)), server_address(copy(info.server_address)),
      server_port(info.server_port), local_address(copy(info.local_address)), expiry(info.expiry)
{
}

// Creates the one list that matches the kind, so codecs can be added to it without a null check.
// The other two pointers stay null.
media_info::media_info(tag_st_media_type kind) : type(kind)
{
    if (kind == ST_MEDIA_TYPE_AUDIO) {
        audio_codecs = std::make_shared<codec_list<audio_codec_info, tag_st_audio_codec_info>>();
    } else if (kind == ST_MEDIA_TYPE_VIDEO) {
        video_codecs = std::make_shared<codec_list<video_codec_info, tag_st_video_codec_info>>();
    } else {
        custom_codecs = std::make_shared<codec_list<custom_codec_info, tag_st_custom_codec_info>>();
    }
}

media_info::media_info(const tag_st_media_info& info)
    : type(info.type), attributes(info.attributes), mode(info.mode), address(copy(info.address)), port(info.port),
      bandwidth(info.bandwidth), ptime(info.ptime), maxptime(info.maxptime)
{
    // Chooses how the untyped list is read: the same items pointer is taken as audio, video or
    // custom records, so a wrong type would misread the memory.
    if (type == ST_MEDIA_TYPE_AUDIO) {
        audio_codecs = readCodecs<audio_codec_info, tag_st_audio_codec_info>(info.codecs);
    } else if (type == ST_MEDIA_TYPE_VIDEO) {
        video_codecs = readCodecs<video_codec_info, tag_st_video_codec_info>(info.codecs);
    } else {
        custom_codecs = readCodecs<custom_codec_info, tag_st_custom_codec_info>(info.codecs);
    }
}

void media_info::get(tag_st_media_info& out) const
{
    out.type = type;
    // Has to branch as the constructors do: picking another kind's list would find a null pointer
    // and silently report no codecs.
    out.codecs = type == ST_MEDIA_TYPE_AUDIO   ? writeCodecs(audio_codecs)
                 : type == ST_MEDIA_TYPE_VIDEO ? writeCodecs(video_codecs)
                                               : writeCodecs(custom_codecs);
    out.attributes = attributes.getList();
    out.mode = mode;
    out.address = pod_view(address);
    out.port = port;
    out.bandwidth = bandwidth;
    out.ptime = ptime;
    out.maxptime = maxptime;
}

media_data::media_data(const tag_st_media_data& data)
    : address(copy(data.address)), bandwidth(data.bandwidth),
      media_list(rmp::detail::list_wrapper<media_info, tag_st_media_info>::from(
          data.media_list, [](const tag_st_media_info& info) { return media_info(info); }))
{
}

void media_data::get(tag_st_media_data& out) const
{
    out.address = pod_view(address);
    out.bandwidth = bandwidth;
    // Nested lending: each media_info fills its own C record, whose codec list points in turn into
    // that media_info. Two descriptions give a list with count 2, each element with its own codec
    // array.
    out.media_list = media_list.get([](const media_info& info, tag_st_media_info& record) { info.get(record); });
}

session_params::session_params(const tag_st_session_params& params)
    : local_user(copy(params.local_user)), local_display_name(copy(params.local_display_name)),
      remote_user(copy(params.remote_user)), remote_display_name(copy(params.remote_display_name)),
      media(params.media), custom(params.custom)
{
}

// Fills every field of the C record without allocating for the strings, which are views of this
// value's members. Changing a member afterwards can leave its view dangling.
void session_params::get(tag_st_session_params& out) const
{
    out.local_user = pod_view(local_user);
    out.local_display_name = pod_view(local_display_name);
    out.remote_user = pod_view(remote_user);
    out.remote_display_name = pod_view(remote_display_name);
    media.get(out.media);
    custom.get(out.custom);
}

} // namespace st_protocol
