#include "prlsdk/prlsdk/local_video.h"

#include <cstring>
#include <stdexcept>

#include "orvcl/exception.h"
#include "prlsdk/prlsdk/generic_service.h"

namespace prlsdk {

flux_video_codec_info local_file_codec()
{
    flux_video_codec_info codec{};
    codec.pltype = 124;
    std::strcpy(codec.plname, "I420");
    codec.bitRate = 300;
    codec.maxBitRate = 0;
    codec.frameRate = 30;
    codec.height = 288;
    codec.width = 352;
    codec.quality = 0;
    codec.codecSpecific = 1;
    codec.configParameterSize = 0;
    return codec;
}

tag_flux_video_create_info local_video_create_info(tag_service_handle camera)
{
    tag_flux_video_create_info info{};
    info.thread_priority = 1;
    info.required_major = 1;
    info.required_minor = 0;
    info.reserved0 = 0;
    info.reserved_flags[0] = true;
    info.reserved_flags[1] = true;
    info.reserved_flags[2] = false;
    info.callstat = nullptr;
    info.capture_kind = 3;
    info.capture_device = camera;
    info.engine_context = nullptr;
    info.reserved1[0] = 1;
    info.reserved1[1] = 0;
    info.reserved1[2] = 1;
    info.reserved1[3] = 0;
    info.audio_ch = -1;
    return info;
}

bool post_local_video_event(orvcl::smx::event_queue& queue, int code, const void* data)
{
    namespace fluxch = fsm::event::fluxch;
    if (data == nullptr)
        return false;
    const auto* words = static_cast<const int32_t*>(data);
    switch (code) {
    case flux_video_event_error: queue.post(fluxch::channel_error(nullptr, words[0])); return true;
    case flux_video_event_pin_start_failed:
        queue.post(fluxch::channel_error(nullptr, static_cast<const flux_video_pin_event_data*>(data)->result));
        return true;
    case flux_video_event_local_frame_rate: queue.post(fluxch::local_frame_rate(words[0])); return true;
    case flux_video_event_local_frame_size: queue.post(fluxch::local_frame_size(words[0], words[1])); return true;
    case flux_video_event_snapshot: {
        const auto& shot = *static_cast<const flux_video_snapshot_data*>(data);
        std::shared_ptr<std::vector<unsigned char>> picture;
        if (shot.length > 0 && shot.data != nullptr)
            picture = std::make_shared<std::vector<unsigned char>>(shot.data, shot.data + shot.length);
        const int32_t length = picture ? shot.length : 0;
        queue.post(fluxch::video_snapshot(nullptr, shot.format, shot.width, shot.height, length, std::move(picture)));
        return true;
    }
    default: return false;
    }
}

local_video_manager::local_video_manager(std::shared_ptr<prldm::video::device> camera, const video_render& render,
                                         flux_video_callback_fn callback, void* user)
    : camera_(std::move(camera)), render_(render)
{
    channel_.info = local_video_create_info(camera_ ? camera_->service : nullptr);
    channel_.handle = flux_video_create(&channel_.info);
    if (channel_.handle == nullptr)
        throw std::runtime_error("unable to create the channel");
    channel_.owned = true;
    try {
        build(callback, user);
        start();
    } catch (...) {
        flux_video_stop(channel_.handle);
        flux_video_unregister_callback(channel_.handle, callback_);
        callback_ = nullptr;
        release();
        throw;
    }
}

void local_video_manager::build(flux_video_callback_fn callback, void* user)
{
    callback_ = flux_video_register_callback(channel_.handle, callback, user);
    flux_video_start(channel_.handle);
    const flux::video::event_function events = [this](int code, void* data) { on_event(code, data); };
    capture_ = std::make_unique<flux::video::capture>(channel_, events, camera_ ? camera_->service : nullptr, 0, 0, 0);
    // A kind whose description part is missing describes no renderer.
    const int kind = render_.kind == 0 && render_.external && render_.external->callback   ? 0
                     : render_.kind == 1 && render_.window                                 ? 1
                     : render_.kind == 2 && render_.file                                   ? 2
                     : render_.kind == 3 && render_.flash                                  ? 3
                                                                                           : -1;
    switch (kind) {
    case 0:
        render_device_ = std::make_unique<flux::video::local_render_device>(
            channel_, events, map_pixel_format(render_.external->pixel_format), &static_on_frame_change,
            &static_on_new_frame, this);
        break;
    case 1: {
        flux::video::window_render_device_info window(render_.window->words);
        const flux::video::local_rendering_device_info description{flux::video::render_kind_window, &window};
        render_device_ = std::make_unique<flux::video::local_render_device>(channel_, events, description);
        break;
    }
    case 2:
        file_render_ =
            std::make_unique<flux::video::local_file_render>(channel_, render_.file->path, local_file_codec());
        break;
    case 3: {
        const video_render_flash& flash = *render_.flash;
        const flux::video::flash_render_device_info info{map_pixel_format(flash.pixel_format), flash.port,
                                                         flash.player_path, flash.policy_path, flash.cookie};
        flash_render_ = std::make_unique<flux::video::flash_render>(channel_, events, info, true);
        break;
    }
    default: ORVCL_THROW_LOGGED(s_log_module, "bad video render type");
    }
}

void local_video_manager::start()
{
    capture_->started = true;
    if (!flux_video_pin_start(channel_.handle, capture_->pin)) {
        capture_->started = false;
        throw std::runtime_error("capture: unable to start");
    }
    if (render_device_)
        render_device_->start();
    if (file_render_) {
        file_render_->started = true;
        if (!flux_video_pin_start(channel_.handle, file_render_->pin)) {
            file_render_->started = false;
            throw std::runtime_error("file_render: unable to start");
        }
    }
    if (flash_render_)
        flash_render_->start();
    flux_video_start_graph(channel_.handle);
}

local_video_manager::~local_video_manager()
{
    const auto stop_pin = [this](auto& wrapper) {
        if (!wrapper)
            return;
        flux_video_pin_stop(channel_.handle, wrapper->pin);
        wrapper->started = false;
        wrapper.reset();
    };
    stop_pin(capture_);
    stop_pin(render_device_);
    stop_pin(file_render_);
    if (flash_render_) {
        flash_render_->stop();
        flash_render_.reset();
    }
    flux_video_stop(channel_.handle);
    flux_video_unregister_callback(channel_.handle, callback_);
    release();
}

// The wrappers, then the pipeline, then the camera.
void local_video_manager::release()
{
    capture_.reset();
    render_device_.reset();
    file_render_.reset();
    flash_render_.reset();
    if (channel_.owned && channel_.handle != nullptr)
        flux_video_release(channel_.handle);
    channel_.handle = nullptr;
    render_ = video_render();
    camera_.reset();
}

void local_video_manager::static_on_frame_change(int width, int height, int third, void* user)
{
    const auto& self = *static_cast<local_video_manager*>(user);
    int32_t record[3] = {width, height, third};
    self.render_.external->callback(PRLSDK_VIDEO_RENDER_FRAME_SIZE, record, self.render_.external->user);
}

void local_video_manager::static_on_new_frame(unsigned char* data, int length, void* user)
{
    const auto& self = *static_cast<local_video_manager*>(user);
    video_frame_data record{length, data};
    self.render_.external->callback(PRLSDK_VIDEO_RENDER_NEW_FRAME, &record, self.render_.external->user);
}

void local_video_manager::update(int32_t kind, int32_t value)
{
    if (!render_device_)
        return;
    tag_pin_dummy* pin = render_device_->pin;
    switch (kind) {
    case 0:
        flux_video_on_paint(channel_.handle, pin, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
        break;
    case 1: flux_video_on_display_mode(channel_.handle, pin); break;
    case 2: flux_video_on_size(channel_.handle, pin); break;
    default: break;
    }
}

void local_video_manager::take_snapshot(prlsdk_video_pixel_format format)
{
    flux_video_get_snapshot(channel_.handle, capture_->pin, map_pixel_format(format));
}

} // namespace prlsdk
