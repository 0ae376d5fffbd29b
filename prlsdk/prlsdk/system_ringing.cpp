// What an incoming call rings with, and the default devices of new calls.
#include <exception>

#include "prlsdk/prlsdk/system.h"

namespace prlsdk {

std::string system::get_ringtone_file() const
{
    return use_flash_ringtone() ? settings_.get_ringflash_file() : settings_.get_ringtone_file();
}

ringing_info_list system::get_sys_default_ringing_info() const
{
    ringing_info entry;
    entry.kind = device_kind_default;
    entry.device = find_audio_device({}, false);
    entry.file = get_ringtone_file();
    entry.loop = true;
    return {entry};
}

ringing_info_list system::get_default_ringing_info() const
{
    const ringing_info_list defaults = default_ringing_;
    const std::string ringtone = get_ringtone_file();
    const bool flash = use_flash_ringtone();
    ringing_info_list result;
    try {
        for (const ringing_info& entry : defaults) {
            ringing_info ring = entry;
            if (entry.kind == device_kind_ring_tone) {
                if (flash)
                    continue; // a second call is signalled by the flash sound only
                if (ring.file.empty())
                    ring.file = get_ringtone_rttl_file();
            } else if (flash || ring.file.empty()) {
                ring.file = ringtone;
            }
            result.push_back(std::move(ring));
        }
    } catch (const std::exception&) {
        // What was built so far rings.
    }
    return result;
}

void system::set_default_devices(const fsm::event::api::set_default_devices& request)
{
    if (request.media == 1) {
        audio_capture_ = request.inputs;
        audio_render_ = request.outputs;
    } else if (request.media == 2) {
        video_capture_ = request.inputs;
        video_render_ = request.outputs;
    }
    for (auto& [handle, session] : sessions_)
        session->post(request);
}

const media_device_list& system::default_devices(bool video, bool capture) const
{
    if (video)
        return capture ? video_capture_ : video_render_;
    return capture ? audio_capture_ : audio_render_;
}

} // namespace prlsdk
