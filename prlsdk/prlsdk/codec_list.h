// A call's codecs: one shared description per codec (audio, video or custom) and ordered lists of
// them for one medium, turned into the signalling layer's codec records and back, and into the
// codec tables of the voice engine and the video pipeline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prlsdk/prlsdk/flux_audio_engine.h"
#include "prlsdk/prlsdk/flux_video_engine.h"
#include "prlsdk/st_rsip_protocol/st_protocol_records.h"

namespace prlsdk {

enum media_codec_kind { codec_kind_audio = 1, codec_kind_video = 2, codec_kind_custom = 3 };

class media_codec {
public:
    media_codec(media_codec_kind kind, int32_t id) : kind(kind), id(id) {}
    virtual ~media_codec() = default;
    virtual void set_pltype(int payload_type) = 0;
    virtual int get_pltype() const = 0;
    virtual const std::string& get_plname() const = 0;

    media_codec_kind kind;
    int32_t id; // the SDK's own codec id; a custom codec's payload type
};

class audio_codec : public media_codec {
public:
    explicit audio_codec(const flux::audio::codec_info& info, int32_t id = 0) : media_codec(codec_kind_audio, id), info(info)
    {
    }
    void set_pltype(int payload_type) override { info.payload_type = payload_type; }
    int get_pltype() const override { return info.payload_type; }
    const std::string& get_plname() const override { return info.name; }

    flux::audio::codec_info info; // packet_size: the medium's packet time for a codec from signalling
    flux_audio_codec_capability capability{};
    std::string fmtp; // the text of "a=fmtp:" after the payload type
    uint8_t flag = 0; // 1 when the voice engine offered the codec
};

class video_codec : public media_codec {
public:
    explicit video_codec(const flux::video::codec_info& info, int32_t id = 0) : media_codec(codec_kind_video, id), info(info)
    {
    }
    void set_pltype(int payload_type) override { info.payload_type = payload_type; }
    int get_pltype() const override { return info.payload_type; }
    const std::string& get_plname() const override { return info.name; }

    flux::video::codec_info info;
    flux_video_codec_capability capability{};
    uint8_t flag = 0;
};

class custom_codec : public media_codec {
public:
    custom_codec(int payload_type, int32_t value) : media_codec(codec_kind_custom, payload_type), value(value) {}
    void set_pltype(int payload_type) override { id = payload_type; }
    int get_pltype() const override { return id; }
    const std::string& get_plname() const override;

    int32_t value;
};

using media_codec_ptr = std::shared_ptr<media_codec>;

bool compare_pltypes(int payload_type, const media_codec_ptr& codec);
bool compare_ids(int id, const media_codec_ptr& codec);
// Equal after both are upper-cased with orvcl::func_up.
bool compare_names(const std::string& name, const media_codec_ptr& codec);

class codec_list {
public:
    using codecs_type = std::vector<media_codec_ptr>;
    using const_iterator = codecs_type::const_iterator;

    explicit codec_list(tag_st_media_type type = ST_MEDIA_TYPE_UNKNOWN) : media_type(type) {}
    // A copy shares the codecs and takes the media type; the conversion buffer stays its own.
    codec_list(const codec_list& other) : codecs(other.codecs), media_type(other.media_type) {}
    codec_list& operator=(const codec_list& other);

    const_iterator find_by_pltype(int payload_type) const;
    const_iterator find_by_id(int id) const;
    const_iterator find_by_name(const std::string& name) const;

    // Replaces the list by the records of a medium of that type; audio codecs carry ptime.
    void set(tag_st_media_type type, const tag_st_list& records, unsigned ptime);
    // The codecs as signalling records in the conversion buffer, valid until the next get_list,
    // set or the list's end; names point into the codecs.
    void get_list(tag_st_list& out) const;
    // Room for one record per codec of the list's type; other types keep the buffer.
    void allocate_buffer() const;
    // The first 32 codecs; names cut to 63 bytes on a character boundary.
    void get_flux_audio_list(flux_audio_codec_list& out) const;
    void get_flux_video_list(flux_video_codec_list& out) const;

    codecs_type codecs;
    tag_st_media_type media_type;
    mutable std::vector<unsigned char> buffer;
};

// The size of one signalling codec record of the medium, 0 for a medium without records.
std::size_t codec_record_size(tag_st_media_type type);

} // namespace prlsdk
