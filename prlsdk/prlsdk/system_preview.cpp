// The SDK system's camera preview: at most one, replaced by a new start, and the snapshots the
// host holds until it frees them.
#include <algorithm>
#include <exception>

#include "orvlog/orvlog.h"
#include "prlsdk/prlsdk/system.h"

namespace prlsdk {

void system::report_local_video(int32_t kind, int32_t value, int32_t third, int32_t fourth) const
{
    tag_prlsdk_local_video_event record{kind, value, {third, fourth}};
    report(PRLSDK_CB_LOCAL_VIDEO, &record);
}

void system::start_local_video(const media_device_info& camera, const video_render& render)
{
    local_video_.reset();
    const bool use_default = camera.kind == device_kind_default && !video_capture_.empty();
    std::shared_ptr<prldm::video::device> device;
    try {
        device = create_prldm_video_device(use_default ? video_capture_.front() : camera);
    } catch (const prldm::video::no_such_camera& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "no camera is named [%s]", camera.name.c_str());
        report_local_video(8);
        return;
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "the camera cannot be opened: %s", error.what());
        report_local_video(0);
        return;
    }
    try {
        local_video_ = std::make_unique<local_video_manager>(std::move(device), render, &static_local_video_callback,
                                                             this);
    } catch (const std::exception& error) {
        orvlog_error(s_log_module, __PRETTY_FUNCTION__, "the preview cannot be built: %s", error.what());
        report_local_video(2);
    }
}

void system::stop_local_video()
{
    local_video_.reset();
    report_local_video(3);
}

void system::local_video_update(const fsm::event::api::video_render& request)
{
    if (local_video_)
        local_video_->update(request.type, request.value);
}

void system::take_local_video_snapshot(prlsdk_video_pixel_format format)
{
    if (local_video_)
        local_video_->take_snapshot(format);
}

void system::save_snapshot(const fsm::event::fluxch::video_snapshot& event)
{
    if (event.picture)
        snapshots_.push_back(event.picture);
}

void system::free_snapshot(void* data)
{
    const auto found = std::find_if(snapshots_.begin(), snapshots_.end(),
                                    [data](const auto& picture) { return picture->data() == data; });
    if (found != snapshots_.end())
        snapshots_.erase(found);
}

void system::on_local_video(int code, void* data)
{
    post_local_video_event(queue(), code, data);
}

void system::static_local_video_callback(int code, void* data, void* user)
{
    static_cast<system*>(user)->on_local_video(code, data);
}

} // namespace prlsdk
