// The C interface of the camera manager.
#include <memory>

#include "orvlog/orvlog.h"
#include "prldm/video/capt/video_capt_device.h"
#include "prldm/video/prldm_video_capt_device.h"

using video_capt_device::service;

namespace {

void log_status(const char* function, const char* text)
{
    orvlog_status(video_capt_device::service_name, function, "%s", text);
}

service* live(tag_service_handle handle)
{
    return orvcl::sf::service::from_handle<service>(handle);
}

} // namespace

extern "C" {

int prldm_video_capt_device_get_version(int version[2])
{
    if (version == nullptr)
        return 0;
    version[0] = video_capt_device::version_major;
    version[1] = video_capt_device::version_minor;
    return 1;
}

int prldm_video_capt_device_count(void)
{
    try {
        return video_capt_device::count_cameras();
    } catch (const std::exception&) {
        return 0;
    }
}

tag_service_handle prldm_video_capt_device_create(const tag_prldm_video_capt_device_create_info* info)
{
    orvlog_status(video_capt_device::service_name, __PRETTY_FUNCTION__, "creating service v%d.%d",
                  video_capt_device::version_major, video_capt_device::version_minor);
    try {
        if (info == nullptr)
            throw std::invalid_argument("no create record");
        auto created = std::make_unique<service>(*info);
        log_status(__PRETTY_FUNCTION__, "service created");
        return created.release()->handle();
    } catch (const std::exception&) {
        log_status(__PRETTY_FUNCTION__, "service create failed");
        return nullptr;
    }
}

int prldm_video_capt_device_release(tag_service_handle device)
{
    log_status(__PRETTY_FUNCTION__, "releasing service");
    if (device != nullptr)
        delete live(device);
    log_status(__PRETTY_FUNCTION__, "service released");
    return 1;
}

int prldm_video_capt_device_get_info(tag_service_handle device, tag_prldm_video_capt_device_info* info)
{
    service* camera = live(device);
    if (camera == nullptr || info == nullptr)
        return 0;
    *info = camera->get_system().info();
    return 1;
}

int prldm_video_capt_device_start(tag_service_handle)
{
    return 1;
}

int prldm_video_capt_device_stop(tag_service_handle device)
{
    try {
        service* camera = live(device);
        if (camera == nullptr)
            return 0;
        auto& system = camera->get_system();
        if (system.is_final())
            return 1; // the final event was consumed by the first stop: waiting again would hang
        orvcl::sf::fire(*camera, video_capt_device::fsm::event::stop{});
        return camera->wait_final(&system, -1) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

tag_service_callback_handle prldm_video_device_register_callback(tag_service_handle device,
                                                                 tag_service_callback callback, void* user)
{
    try {
        service* camera = live(device);
        return camera ? orvcl::sf::register_callback(*camera, callback, user) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

int prldm_video_device_unregister_callback(tag_service_handle device, tag_service_callback_handle registration)
{
    try {
        service* camera = live(device);
        return camera && orvcl::sf::unregister_callback(*camera, registration) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // extern "C"
