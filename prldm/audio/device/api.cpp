// The C interface of the audio device manager.
#include <memory>

#include "orvcl/sys/text.h"
#include "orvlog/orvlog.h"
#include "prldm/audio/device/audio_device.h"
#include "prldm/audio/prldm_audio_device.h"

using audio_device::service;

namespace {

// Turns a C handle back into the service. The callers below test the result for null before they
// use it.
service* live(tag_service_handle handle)
{
    return orvcl::sf::service::from_handle<service>(handle);
}

} // namespace

extern "C" {

int prldm_audio_device_get_version(int version[2])
{
    return prldm::get_version(version, audio_device::version_major, audio_device::version_minor);
}

// Counting also reads the hardware again and replaces the module's list for that side. The index
// given to prldm_audio_device_create is a place in that list, so count the side first: before that
// the list is empty and no index is accepted. An unknown type and a failed reading both give 0.
int prldm_audio_device_count_devices(prldm_device_type type)
{
    int count = 0;
    try {
        if (type == prldm_device_input || type == prldm_device_output)
            count = int(audio_device::enum_in_or_out(type == prldm_device_input).size());
    } catch (const std::exception&) {
        count = 0;
    }
    orvlog_status(audio_device::service_name, __PRETTY_FUNCTION__, "device type=[%d], count=[%d]", int(type), count);
    return count;
}

tag_service_handle prldm_audio_device_create(const tag_prldm_audio_device_create_info* info)
{
    return prldm::create_service<service>(audio_device::service_name, info, audio_device::version_major,
                                          audio_device::version_minor);
}

int prldm_audio_device_release(tag_service_handle device)
{
    return prldm::release_service<service>(audio_device::service_name, device);
}

// Exceptions are turned into 0 here, as they must not cross into C callers. A successful call also
// adds the information to the device's statistics.
int prldm_audio_device_get_info(tag_service_handle device, tag_prldm_audio_device_info* info)
{
    try {
        service* audio = live(device);
        if (audio == nullptr || info == nullptr)
            return 0;
        audio->get_system().get_info(*info);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// The buffer's length bounds the copy, so a long name is cut and the call still returns 1.
int prldm_audio_device_display_name(tag_service_handle device, char* buffer, int length)
{
    try {
        service* audio = live(device);
        if (audio == nullptr)
            return 0;
        orvcl::sys::copy_utf8_bounded(buffer, length, audio->get_system().display_name());
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// Does nothing and reports success without looking at the handle, as stop does.
int prldm_audio_device_start(tag_service_handle)
{
    return 1;
}

int prldm_audio_device_stop(tag_service_handle)
{
    return 1;
}

// Muting is refused with 0, which agrees with the next function, where the state is always "not
// muted".
int prldm_audio_device_mute(tag_service_handle, bool)
{
    return 0;
}

int prldm_audio_device_is_muted(tag_service_handle, bool* muted)
{
    if (muted != nullptr)
        *muted = false;
    return 1;
}

tag_service_callback_handle prldm_audio_device_register_callback(tag_service_handle device,
                                                                 tag_service_callback callback, void* user)
{
    return prldm::register_callback<service>(device, callback, user);
}

int prldm_audio_device_unregister_callback(tag_service_handle device, tag_service_callback_handle registration)
{
    return prldm::unregister_callback<service>(device, registration);
}

} // extern "C"
