// What the engine's tests, benchmarks and fuzz targets share: its virtual devices, named in the
// setting "FluxAudioVirtualDevices" and opened as the device manager lists them, and the record
// an engine is made from.
#pragma once

#include <cstdint>
#include <string>

#include "platform/flux_audio/flux_audio.h"
#include "platform/preferences/PreferenceStore.h"
#include "prldm/audio/prldm_audio_device.h"

namespace flux_audio_testing {

// The virtual devices ("sink:<file>", "tone:<hz>", "file:<file>", separated by ";").
inline void name_virtual_devices(const std::string& listed)
{
    using platform::preferences::PreferenceStore;
    PreferenceStore::shared().set(PreferenceStore::applicationDomain(), "FluxAudioVirtualDevices", listed);
}

// The device service whose unique id is uid, for the caller to release; null when the device
// manager lists none.
inline tag_service_handle open_device(prldm_device_type type, const std::string& uid)
{
    const int count = prldm_audio_device_count_devices(type);
    for (int i = 0; i < count; ++i) {
        tag_prldm_audio_device_create_info info{1, 1, 0, int32_t(type), i};
        tag_service_handle d = prldm_audio_device_create(&info);
        tag_prldm_audio_device_info about{};
        if (d != nullptr && prldm_audio_device_get_info(d, &about) == 1 && std::string(about.name_).starts_with(uid + "\t"))
            return d;
        prldm_audio_device_release(d);
    }
    return nullptr;
}

// The record of an engine with these devices (the system's default for none).
inline tag_flux_audio_create_info engine_info(tag_service_handle speaker, tag_service_handle microphone, int priority = 1)
{
    tag_flux_audio_create_info info{};
    info.thread_priority = priority;
    info.word4 = 1;
    info.byte16 = 1;
    info.speaker_kind = speaker ? FLUX_AUDIO_DEVICE_SERVICE : FLUX_AUDIO_DEVICE_DEFAULT;
    info.speaker = speaker;
    info.microphone_kind = microphone ? FLUX_AUDIO_DEVICE_SERVICE : FLUX_AUDIO_DEVICE_DEFAULT;
    info.microphone = microphone;
    return info;
}

} // namespace flux_audio_testing
