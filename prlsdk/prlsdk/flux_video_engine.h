// The media SDK's view of the video pipeline: its codec description.
#pragma once

#include <array>
#include <string>

#include "flux/video/flux_video.h"
#include "prlsdk/prlsdk/flux_audio_engine.h"

namespace flux::video {

// One codec of the video pipeline; the base's rate is the bit rate.
struct codec_info : codec_info_base {
    codec_info(int payload_type, const std::string& name, int bit_rate = 0)
        : codec_info_base(flux_media_video, payload_type, name, bit_rate)
    {
    }
    int max_bit_rate = 0;
    int frame_rate = 0;
    int height = 0;
    int width = 0;
    int quality = 0;
    int codec_specific = 0;
    int config_size = 0; // bytes of config in use
    std::array<char, 64> config{};
};

} // namespace flux::video
