/*
 * Converts codecs between the signalling layer's flat record arrays and shared codec objects, and
 * fills the engines' codec tables from those objects. Incoming records pass through set and
 * codec_from, which picks the record layout by media type. Outgoing ones are written by get_list
 * into the list's own byte buffer, and the caller receives a pointer into it. That buffer is
 * mutable, so the const get_list still changes the list and must not run on two threads at once
 * for the same list.
 */
#include "prlsdk/prlsdk/codec_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvcl/pod.h"
#include "orvcl/strings.h"
#include "orvcl/sys/text.h"

namespace prlsdk {
namespace {

constexpr std::size_t s_pipeline_list_size = 32;

std::string upper(const std::string& text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), orvcl::func_up);
    return out;
}

// A peer's frame rate as a whole number: truncated toward zero, 0 when it has none.
int frame_rate_of(float rate)
{
    // Converting a float outside the int range is undefined, so such values, NaN and infinities
    // are turned away first. The upper bound needs >= because the largest int rounds up to
    // 2147483648.0 as a float, which no longer fits. A rate of 29.97 gives 29.
    if (!std::isfinite(rate) || rate <= float(std::numeric_limits<int>::min()) ||
        rate >= float(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(rate);
}

template <class Record>
const Record& record_at(const tag_st_list& list, int32_t index)
{
    // The step is sizeof(Record), and the index is not checked: the caller must pick the record
    // type that matches the medium and stay below the list's count.
    return *reinterpret_cast<const Record*>(static_cast<const unsigned char*>(list.items) + index * sizeof(Record));
}

template <class Record>
void write_record(std::vector<unsigned char>& buffer, std::size_t index, const Record& record)
{
    // The buffer must already have room for this index; get_list sees to that through
    // allocate_buffer.
    std::memcpy(buffer.data() + index * sizeof(Record), &record, sizeof(Record));
}

media_codec_ptr codec_from(tag_st_media_type type, const tag_st_list& records, int32_t i, unsigned ptime)
{
    switch (type) {
    case ST_MEDIA_TYPE_AUDIO: {
        const auto& r = record_at<tag_st_audio_codec_info>(records, i);
        auto codec = std::make_shared<audio_codec>(flux::audio::codec_info(
            r.payload_type, orvcl::pod::copy(r.name), 0, r.rate, static_cast<int>(ptime), r.channels));
        codec->fmtp = orvcl::pod::copy(r.fmtp);
        return codec;
    }
    case ST_MEDIA_TYPE_VIDEO: {
        const auto& r = record_at<tag_st_video_codec_info>(records, i);
        flux::video::codec_info info(r.payload_type, orvcl::pod::copy(r.name));
        // The field carries the bits of a float in an integer, so it is reinterpreted, not
        // converted: 1106247680 (0x41F00000) is 30.0.
        info.frame_rate = frame_rate_of(std::bit_cast<float>(r.opaque_1));
        info.quality = r.opaque_2;
        return std::make_shared<video_codec>(info);
    }
    case ST_MEDIA_TYPE_CUSTOM: {
        const auto& r = record_at<tag_st_custom_codec_info>(records, i);
        // The payload type becomes the codec's id and the rate its value; get_list writes both
        // back to the same places.
        return std::make_shared<custom_codec>(r.payload_type, r.rate);
    }
    // set skips the null, so a medium without records gives an empty list.
    default: return nullptr;
    }
}

} // namespace

const std::string& custom_codec::get_plname() const
{
    // The method returns a reference, so the empty name must outlive the call.
    static const std::string empty;
    return empty;
}

bool compare_pltypes(int payload_type, const media_codec_ptr& codec) { return codec->get_pltype() == payload_type; }

bool compare_ids(int id, const media_codec_ptr& codec) { return codec->id == id; }

bool compare_names(const std::string& name, const media_codec_ptr& codec)
{
    return upper(name) == upper(codec->get_plname());
}

std::size_t codec_record_size(tag_st_media_type type)
{
    switch (type) {
    case ST_MEDIA_TYPE_AUDIO: return sizeof(tag_st_audio_codec_info);
    case ST_MEDIA_TYPE_VIDEO: return sizeof(tag_st_video_codec_info);
    case ST_MEDIA_TYPE_CUSTOM: return sizeof(tag_st_custom_codec_info);
    default: return 0;
    }
}

codec_list& codec_list::operator=(const codec_list& other)
{
    // The buffer is left as it is. Records taken from this list earlier stay readable, but their
    // names may point into codecs that this assignment has released.
    if (this != &other) {
        codecs = other.codecs;
        media_type = other.media_type;
    }
    return *this;
}

codec_list::const_iterator codec_list::find_by_pltype(int payload_type) const
{
    // The first match in list order wins; without one the result is codecs.end(). The iterator is
    // invalid after set or an assignment.
    return std::find_if(codecs.begin(), codecs.end(), [&](const auto& c) { return compare_pltypes(payload_type, c); });
}

codec_list::const_iterator codec_list::find_by_id(int id) const
{
    return std::find_if(codecs.begin(), codecs.end(), [&](const auto& c) { return compare_ids(id, c); });
}

codec_list::const_iterator codec_list::find_by_name(const std::string& name) const
{
    return std::find_if(codecs.begin(), codecs.end(), [&](const auto& c) { return compare_names(name, c); });
}

void codec_list::set(tag_st_media_type type, const tag_st_list& records, unsigned ptime)
{
    // The buffer is given up before the records are read, so they must not come from this list's
    // own get_list.
    buffer.clear();
    buffer.shrink_to_fit();
    codecs.clear();
    // Set even when no records follow, so that an empty list still knows its medium.
    media_type = type;
    if (records.items == nullptr)
        return;
    for (int32_t i = 0; i < records.count; ++i)
        if (auto codec = codec_from(type, records, i, ptime))
            codecs.push_back(std::move(codec));
}

void codec_list::allocate_buffer() const
{
    if (const std::size_t size = codec_record_size(media_type))
        buffer.assign(size * codecs.size(), 0);
}

void codec_list::get_list(tag_st_list& out) const
{
    // An empty list or a medium without records leaves the caller with a zero count and a null
    // pointer.
    out = {0, 0, nullptr};
    const std::size_t size = codec_record_size(media_type);
    if (codecs.empty() || size == 0)
        return;
    allocate_buffer();
    for (std::size_t i = 0; i < codecs.size(); ++i) {
        const media_codec& codec = *codecs[i];
        // The view points into the codec's own string, which is why get_plname has to return a
        // reference and not a temporary.
        const tag_pod_string name = orvcl::pod::view(codec.get_plname());
        if (media_type == ST_MEDIA_TYPE_AUDIO) {
            // A codec of another kind than the list still gets a record, with its kind-specific
            // fields zero, so the record count equals codecs.size().
            const auto* audio = dynamic_cast<const audio_codec*>(&codec);
            tag_st_audio_codec_info r{codec.get_pltype(), name, audio ? audio->info.frequency : 0,
                                      audio ? audio->info.channels : 0,
                                      audio ? orvcl::pod::view(audio->fmtp) : tag_pod_string{0, nullptr}};
            write_record(buffer, i, r);
        } else if (media_type == ST_MEDIA_TYPE_VIDEO) {
            const auto* video = dynamic_cast<const video_codec*>(&codec);
            // The whole number goes out as float bits again. The fraction was dropped on the way
            // in, so a peer's 29.97 is sent back as 29.0.
            const float rate = video ? static_cast<float>(video->info.frame_rate) : 0.0f;
            tag_st_video_codec_info r{codec.get_pltype(), name, 0, std::bit_cast<int32_t>(rate),
                                      video ? video->info.quality : 0};
            write_record(buffer, i, r);
        } else {
            const auto* custom = dynamic_cast<const custom_codec*>(&codec);
            tag_st_custom_codec_info r{codec.get_pltype(), {0, nullptr}, custom ? custom->value : 0};
            write_record(buffer, i, r);
        }
    }
    out = {static_cast<int32_t>(codecs.size()), static_cast<int32_t>(size), buffer.data()};
}

void codec_list::get_flux_audio_list(flux_audio_codec_list& out) const
{
    flux::audio::codec_list infos;
    for (const auto& codec : codecs) {
        // The limit counts codecs taken, not positions: codecs of another kind are passed over and
        // use up no place.
        if (infos.size() == s_pipeline_list_size)
            break;
        if (const auto* audio = dynamic_cast<const audio_codec*>(codec.get()))
            infos.push_back(audio->info);
    }
    infos.get(out);
}

void codec_list::get_flux_video_list(flux_video_codec_list& out) const
{
    flux::video::codec_list infos;
    for (const auto& codec : codecs) {
        if (infos.size() == s_pipeline_list_size)
            break;
        if (const auto* video = dynamic_cast<const video_codec*>(codec.get()))
            infos.push_back(video->info);
    }
    infos.get(out);
}

} // namespace prlsdk
