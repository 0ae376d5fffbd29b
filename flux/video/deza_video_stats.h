// The statistics of one pipeline's engine channel: read from the engine when a window renderer
// stops, reported when the pipeline shuts down.
#pragma once

#include <cstdint>
#include <string>

#include "flux/video/flux_video.h"
#include "orvcl/sys/mutex.h"
#include "platform/vidbase/IOrvCoreVideo.h"

namespace flux_video::stats {

struct config {
    IOrvCoreVideo::Engine* engine;
    int channel;
};

class deza {
public:
    explicit deza(const config& configuration) : engine_(*configuration.engine), channel_(configuration.channel) {}

    // Each refreshes one group of values; an engine refusal is logged and keeps the old ones.
    bool update_local_rtcp();
    bool update_remote_rtcp();
    bool update_send_codec();
    bool update_recv_codec();
    bool update_frame_stats();

    // Logs the stored values, one line per group; no engine call.
    bool report_stats();
    bool report_frame_stats();
    bool report_local_rtcp();
    bool report_remote_rtcp();
    bool report_send_codec();
    bool report_recv_codec();

private:
    bool report(const char* function, const std::string& line);
    // Reads one codec of the channel into stored; a refusal is logged and keeps it.
    template <class Query>
    bool update_codec(const char* function, const char* operation, flux_video_codec_info& stored, Query query);

    IOrvCoreVideo::Engine& engine_;
    int channel_;
    IOrvCoreVideo::RTCPStatistics rtcp_{};
    flux_video_codec_info send_codec_{};
    flux_video_codec_info recv_codec_{};
    IOrvCoreVideo::FrameStatistics frames_{};
    orvcl::sys::mutex lock_{""};
};

} // namespace flux_video::stats
