#pragma once

#include <atomic>

#include "orvcl/sf/system.h"
#include "prldm/device_service.h"
#include "prldm/video/prldm_video_capt_device.h"

namespace video_capt_device {

constexpr int version_major = 1;
constexpr int version_minor = 0;
constexpr const char* service_name = "video_capt";
constexpr const char* log_context = "my_log_context";

// The context of one camera's machine: the create record and the camera record, read once from
// the engine while the service is built.
class system : public orvcl::sf::system {
public:
    using info_event = prldm::fsm::event::get_info<tag_prldm_video_capt_device_info>;

    system(orvcl::smx::event_queue& queue, const tag_prldm_video_capt_device_create_info& info);

    const tag_prldm_video_capt_device_info& info() const { return info_; }
    // The final state's entry: nothing to close; marks the machine as ended and sets the final event.
    void stop();
    // Idle's answer to the record request: a log line; the record is read from the handle.
    void on_get_info(const info_event& request);
    bool is_final() const { return final_.load(std::memory_order_acquire); }

private:
    void get_info_impl();

    tag_prldm_video_capt_device_create_info create_info_;
    tag_prldm_video_capt_device_info info_{};
    tag_service_handle stats_ = nullptr; // no collector: offered statistics are only logged
    std::atomic<bool> final_{false};
};

class service : public orvcl::sf::basic_service<system, prldm::device_machine<system>::start> {
public:
    explicit service(const tag_prldm_video_capt_device_create_info& info);
};

// The number of cameras the engine reports, at most 100.
int count_cameras();

} // namespace video_capt_device
