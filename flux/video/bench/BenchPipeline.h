// What the pipeline's benchmarks share: scratch preferences with their cameras, a threaded
// pipeline made and started with the library held, its H.264 codec at a size and rate, the pins
// of its send and receive sides, and frames counted for a bounded wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "flux/video/flux_video.h"
#include "orvcl/sys/settings.h"
#include "testing/VirtualCameras.h"

namespace flux_bench {

// Scratch preferences naming the benchmark's cameras, with the CPU-load monitor off: a busy
// machine must not step down the pictures a benchmark measures.
class bench_cameras : public parlane_test::VirtualCameras {
public:
    explicit bench_cameras(const std::string& cameras) : VirtualCameras(cameras)
    {
        orvcl::sys::settings("CallService").SetIntValue("FluxVideoDisableCpuLoadMonitor", 1);
    }
};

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

// The pipeline's H.264 codec at the size, the bit rate (kbit/s, also the most) and 30 frames a second.
inline flux_video_codec_list h264_codec(tag_service_handle pipeline, int width, int height, int kilobits)
{
    flux_video_codec_list h264{};
    flux_video_get_codec_info(pipeline, 1, &h264.codecs[0]);
    h264.codecs[0].width = width;
    h264.codecs[0].height = height;
    h264.codecs[0].bitRate = kilobits;
    h264.codecs[0].maxBitRate = kilobits;
    h264.codecs[0].frameRate = 30;
    h264.numCodecs = 1;
    return h264;
}

// A camera pipeline's send side: an RTP output pin writing to the callback, and the capture pin.
struct sending {
    tag_pin_dummy* out;
    tag_pin_dummy* camera;
};

inline sending start_sending(tag_service_handle pipeline, const flux_video_codec_list& codec,
                             flux_video_callback_fn write, void* user)
{
    const flux_video_transport_output_pin_info out_info{flux_pin_rtp_output, {}, 1};
    sending pins{flux_video_create_transport_output_pin(pipeline, &out_info), nullptr};
    flux_video_update_send_codec(pipeline, pins.out, &codec);
    flux_video_pin_register_cb(pipeline, pins.out, write, user);
    flux_video_pin_start(pipeline, pins.out);
    const flux_video_capture_pin_info camera_info{nullptr};
    pins.camera = flux_video_create_capture_pin(pipeline, &camera_info);
    flux_video_pin_start(pipeline, pins.camera);
    return pins;
}

inline void stop_sending(tag_service_handle pipeline, const sending& pins)
{
    flux_video_pin_stop(pipeline, pins.camera);
    flux_video_pin_stop(pipeline, pins.out);
}

// The receive side: an RTP input pin and an external renderer handing I420 frames to on_frame.
struct receiving {
    tag_pin_dummy* input;
    tag_pin_dummy* renderer;
};

inline receiving start_receiving(tag_service_handle pipeline, const flux_video_codec_list& codec,
                                 flux_video_frame_fn on_frame, void* user)
{
    const flux_video_transport_input_pin_info in_info{flux_pin_rtp_input, {}};
    receiving pins{flux_video_create_transport_input_pin(pipeline, &in_info), nullptr};
    flux_video_update_recv_codec(pipeline, pins.input, &codec);
    flux_video_pin_start(pipeline, pins.input);
    flux_video_rendering_info render{};
    render.render_type = 1;
    render.u.frame = {1, [](int, int, int, void*) {}, on_frame, user, {}};
    pins.renderer = flux_video_create_rendering_device_pin(pipeline, &render);
    flux_video_pin_start(pipeline, pins.renderer);
    return pins;
}

inline void stop_receiving(tag_service_handle pipeline, const receiving& pins)
{
    flux_video_pin_stop(pipeline, pins.renderer);
    flux_video_pin_stop(pipeline, pins.input);
}

// Frames counted on one thread and waited for on another, at most for a bound: a benchmark whose
// frames stop coming ends with an error instead of hanging. The counting thread wakes the one
// waiter only when its count is reached, so that waiting for many frames costs one wake-up.
class frame_count {
public:
    void add()
    {
        bool reached;
        {
            std::lock_guard hold(lock_);
            reached = ++count_ == wanted_;
        }
        if (reached)
            changed_.notify_one();
    }
    bool wait_for(long count, std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        std::unique_lock hold(lock_);
        wanted_ = count;
        const bool reached = changed_.wait_for(hold, bound, [&] { return count_ >= count; });
        wanted_ = -1;
        return reached;
    }
    long value()
    {
        std::lock_guard hold(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    long count_ = 0;
    long wanted_ = -1; // what the waiter waits for
};

} // namespace flux_bench
