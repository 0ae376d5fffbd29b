// The camera preview: the user's own camera on a video pipeline of its own, shown by one local
// renderer (frames to the host, a window, a file or the web player), and the pipeline's
// reports that reach the SDK's queue.
#pragma once

#include <memory>

#include "prlsdk/prlsdk/device_lookup.h"
#include "prlsdk/prlsdk/flash_render.h"
#include "prlsdk/prlsdk/flux_video_engine.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/video_stream.h"

namespace prlsdk::fsm::event::fluxch {

struct local_frame_rate : base {
    static constexpr int id = 6010;
    static constexpr const char* name = "flux::local_frame_rate";
    explicit local_frame_rate(int32_t rate) : base("local_frame_rate", false), rate(rate) {}
    int32_t rate;
};

struct local_frame_size : base {
    static constexpr int id = 6011;
    static constexpr const char* name = "flux::local_frame_size";
    local_frame_size(int32_t first, int32_t second) : base("local_frame_size", false), first(first), second(second) {}
    int32_t first, second;
};

} // namespace prlsdk::fsm::event::fluxch

namespace prlsdk {

// The file renderer's fixed codec: I420 at 352 by 288, 30 frames a second.
flux_video_codec_info local_file_codec();
// The preview pipeline's create record over the camera service.
tag_flux_video_create_info local_video_create_info(tag_service_handle camera);
// The pipeline's code and data as an SDK queue event; false for a code that posts nothing.
bool post_local_video_event(orvcl::smx::event_queue& queue, int code, const void* data);

class local_video_manager {
public:
    // Builds and starts the pipeline, the capture pin and the renderer of the description;
    // throws, leaving nothing built, when any of them fails or the kind is not 0 to 3.
    local_video_manager(std::shared_ptr<prldm::video::device> camera, const video_render& render,
                        flux_video_callback_fn callback, void* user);
    ~local_video_manager();
    local_video_manager(const local_video_manager&) = delete;
    local_video_manager& operator=(const local_video_manager&) = delete;

    void on_event(int, void*) {}
    static void static_on_frame_change(int width, int height, int third, void* user);
    static void static_on_new_frame(unsigned char* data, int length, void* user);

    // Window requests: 0 paint with the value, 1 display mode, 2 size; only for a render device.
    void update(int32_t kind, int32_t value);
    void take_snapshot(prlsdk_video_pixel_format format);

private:
    void build(flux_video_callback_fn callback, void* user);
    void start();
    void release();

    std::shared_ptr<prldm::video::device> camera_;
    video_render render_;
    flux::video::channel channel_;
    tag_service_callback_handle callback_ = nullptr;
    std::unique_ptr<flux::video::capture> capture_;
    std::unique_ptr<flux::video::local_render_device> render_device_;
    std::unique_ptr<flux::video::flash_render> flash_render_;
    std::unique_ptr<flux::video::local_file_render> file_render_;
};

} // namespace prlsdk
