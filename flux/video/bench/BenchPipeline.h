// A threaded pipeline for the benchmarks, made and started with the library held.
#pragma once

#include <cstring>

#include "flux/video/flux_video.h"

namespace flux_bench {

inline tag_service_handle start_pipeline()
{
    flux_video_init();
    tag_flux_video_create_info info;
    std::memset(&info, 0, sizeof info);
    info.thread_priority = 1;
    info.required_major = 1;
    info.audio_ch = -1;
    tag_service_handle pipeline = flux_video_create(&info);
    flux_video_start(pipeline);
    return pipeline;
}

inline void end_pipeline(tag_service_handle pipeline)
{
    flux_video_stop(pipeline);
    flux_video_release(pipeline);
    flux_video_free();
}

} // namespace flux_bench
