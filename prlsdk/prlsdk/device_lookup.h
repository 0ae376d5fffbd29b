// Helpers several parts of the SDK share: pixel formats between the SDK and the video pipeline, a
// peer's version from its user-agent text, extension blocks by MIME type, choosing an audio
// device or a camera by name with a fall-back to the default, and opening a camera.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "flux/video/flux_video.h"
#include "orvcl/pod.h"
#include "prlsdk/prlsdk/media_info.h"
#include "prlsdk/prlsdk/prlsdk_records.h"
#include "prlsdk/st_rsip_protocol/orvane_extension.h"

namespace prldm::video {

// No camera has the name asked for.
class no_such_camera : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An open camera service, released with the last reference.
class device {
public:
    // The camera whose id (the device path of a capture node) or display name is exactly that;
    // throws no_such_camera when none is, a runtime error when the cameras cannot be read.
    explicit device(const std::string& name);
    explicit device(tag_service_handle service) : service(service) {}
    ~device();
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    tag_service_handle service = nullptr;
};

} // namespace prldm::video

namespace prlsdk {

// SDK formats 0 to 11 are the pipeline's 1 to 12; anything else is the pipeline's 0 (none).
flux_video_pixel_format map_pixel_format(prlsdk_video_pixel_format format);
// The pipeline's 1 to 12 are the SDK's 0 to 11; anything else is 0.
prlsdk_video_pixel_format map_pixel_format_from_pipeline(flux_video_pixel_format format);

// The "major.minor" after the product token of the user-agent text; 0 for what is absent or does
// not fit (a number of more than nine digits).
void get_peer_version(int& major, int& minor, const std::string& user_agent);
// Before 1.4, or without the product token.
bool is_old_peer(const std::string& user_agent);

// The first entry whose name is exactly that type, or null.
const tag_orvane_extension_data* find_mime_type(const std::string& type, const tag_orvane_extension_data_list& list);

// The device of that name when there is one, else the one marked preferred, else the system's
// default, else the first; throws when no device could be read.
std::string find_audio_device(const std::string& name, bool capture);
// The camera of that name when there is one, else the first; throws when no camera could be read.
std::string find_video_device(const std::string& name, bool unused = false);
// The described camera (kind 3: by name, and no_such_camera when none has it), else camera 0.
std::shared_ptr<prldm::video::device> create_prldm_video_device(const media_device_info& description,
                                                                bool unused = true);

// Made with the SDK system and gone with it; it holds nothing.
class prldm_video_proxy {};

} // namespace prlsdk
