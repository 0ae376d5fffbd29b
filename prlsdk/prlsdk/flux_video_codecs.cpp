// The SDK's codec records of the video pipeline, apart from the wrappers so that what converts
// codecs needs no pipeline.
#include <algorithm>
#include <cstring>
#include <limits>

#include "orvcl/sys/text.h"
#include "prlsdk/prlsdk/flux_video_engine.h"

namespace flux::video {

namespace {

// The value held to the bounds of the field it goes into.
template <class Field>
Field saturate(long long value, long long low = std::numeric_limits<Field>::min(),
               long long high = std::numeric_limits<Field>::max())
{
    return static_cast<Field>(std::clamp(value, low, high));
}

} // namespace

codec_info::codec_info(const flux_video_codec_info& record)
    : codec_info_base(flux_media_video, uint8_t(record.pltype), std::string(record.plname, strnlen(record.plname, sizeof record.plname)),
                      record.bitRate),
      max_bit_rate(record.maxBitRate), frame_rate(record.frameRate), height(record.height), width(record.width),
      quality(record.quality), codec_specific(record.codecSpecific),
      config_size(std::clamp<int>(record.configParameterSize, 0, int(sizeof record.configParameters)))
{
    std::memcpy(config.data(), record.configParameters, config.size());
}

void codec_info::get(flux_video_codec_info& to) const
{
    std::memset(&to, 0, sizeof to);
    to.pltype = int8_t(saturate<uint8_t>(payload_type)); // unsigned in a signed field: 130 is I420
    orvcl::sys::copy_utf8_bounded(to.plname, sizeof to.plname, name);
    to.bitRate = rate;
    to.maxBitRate = max_bit_rate;
    to.frameRate = saturate<uint8_t>(frame_rate);
    to.height = saturate<uint16_t>(height);
    to.width = saturate<uint16_t>(width);
    to.quality = saturate<int8_t>(quality);
    to.codecSpecific = saturate<int8_t>(codec_specific);
    to.configParameterSize = saturate<int8_t>(config_size, 0, int(sizeof to.configParameters));
    static_assert(sizeof to.configParameters == std::tuple_size_v<decltype(config)>);
    std::memcpy(to.configParameters, config.data(), sizeof to.configParameters);
}

int codec_list::get(flux_video_codec_list& out) const
{
    std::memset(&out, 0, sizeof out);
    const size_t count = std::min<size_t>(size(), FLUX_VIDEO_MAX_CODECS);
    for (size_t i = 0; i < count; ++i)
        (*this)[i].get(out.codecs[i]);
    out.numCodecs = int32_t(count);
    return out.numCodecs;
}

} // namespace flux::video
