// The C interface of the camera manager.
#include <memory>

#include "orvlog/orvlog.h"
#include "prldm/video/capt/video_capt_device.h"
#include "prldm/video/prldm_video_capt_device.h"

using video_capt_device::service;

namespace {

// Callers must test the result for null before they use it.
service* live(tag_service_handle handle)
{
    return orvcl::sf::service::from_handle<service>(handle);
}

} // namespace

extern "C" {

int prldm_video_capt_device_get_version(int version[2])
{
    return prldm::get_version(version, video_capt_device::version_major, video_capt_device::version_minor);
}

// An exception must not leave a C function, so a failure while counting is reported as no cameras.
int prldm_video_capt_device_count(void)
{
    try {
        return video_capt_device::count_cameras();
    } catch (const std::exception&) {
        return 0;
    }
}

// The version numbers passed on are the library's own; the one the caller requires is in the
// record and is checked while the service is built.
tag_service_handle prldm_video_capt_device_create(const tag_prldm_video_capt_device_create_info* info)
{
    return prldm::create_service<service>(video_capt_device::service_name, info, video_capt_device::version_major,
                                          video_capt_device::version_minor);
}

int prldm_video_capt_device_release(tag_service_handle device)
{
    return prldm::release_service<service>(video_capt_device::service_name, device);
}

// Copies the record read while the service was built, without an engine call or a machine event,
// so it still answers after a stop.
int prldm_video_capt_device_get_info(tag_service_handle device, tag_prldm_video_capt_device_info* info)
{
    service* camera = live(device);
    if (camera == nullptr || info == nullptr)
        return 0;
    *info = camera->get_system().info();
    return 1;
}

// The handle is not looked at and no event is fired: the machine stays in its start state, and a
// later stop takes it straight to final.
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
        // Entering the final state runs system::stop, which sets the flag tested above and the
        // event waited for below.
        orvcl::sf::fire(*camera, prldm::fsm::event::stop{});
        return camera->wait_final(&system, -1) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Gives null when the handle is stale or when adding the callback throws.
tag_service_callback_handle prldm_video_device_register_callback(tag_service_handle device,
                                                                 tag_service_callback callback, void* user)
{
    return prldm::register_callback<service>(device, callback, user);
}

int prldm_video_device_unregister_callback(tag_service_handle device, tag_service_callback_handle registration)
{
    return prldm::unregister_callback<service>(device, registration);
}

} // extern "C"
