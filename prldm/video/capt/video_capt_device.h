#pragma once

#include <atomic>

#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "orvcl/sf/system.h"
#include "prldm/video/prldm_video_capt_device.h"

namespace video_capt_device {

constexpr int version_major = 1;
constexpr int version_minor = 0;
constexpr const char* service_name = "video_capt";
constexpr const char* log_context = "my_log_context";

namespace fsm::event {
struct start {
    static constexpr int id = 2;
    static constexpr const char* name = "start";
};
struct stop {
    static constexpr int id = 3;
    static constexpr const char* name = "stop";
};
struct get_info {
    static constexpr int id = 4;
    static constexpr const char* name = "get_info";
};
} // namespace fsm::event

// The context of one camera's machine: the create record and the camera record, read once from
// the engine while the service is built.
class system : public orvcl::sf::system {
public:
    system(orvcl::smx::event_queue& queue, const tag_prldm_video_capt_device_create_info& info);

    const tag_prldm_video_capt_device_info& info() const { return info_; }
    // The final state's entry: nothing to close; marks the machine as ended and sets the final event.
    void stop();
    bool is_final() const { return final_.load(std::memory_order_acquire); }

private:
    void get_info_impl();

    tag_prldm_video_capt_device_create_info create_info_;
    tag_prldm_video_capt_device_info info_{};
    tag_service_handle stats_ = nullptr; // no collector: offered statistics are only logged
    std::atomic<bool> final_{false};
};

namespace fsm {
class idle;
class final;

class start : public orvcl::sf::state<system> {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::start, idle>,
                                                orvcl::smx::transition<event::stop, final>>;
    explicit start(system& owner);
};

class idle : public orvcl::sf::state<system> {
    using base = orvcl::sf::state<system>;

public:
    using reactions = base::reactions::add<event::get_info>;
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::stop, final>>;
    using base::on_event;
    idle(system& owner, const event::start& trigger);
    void on_event(system& owner, const event::get_info& request);
};

class final : public orvcl::sf::state<system> {
public:
    final(system& owner, const event::stop& trigger);
};
} // namespace fsm

class service : public orvcl::sf::basic_service<system, fsm::start> {
public:
    explicit service(const tag_prldm_video_capt_device_create_info& info);
};

// The number of cameras the engine reports, at most 100.
int count_cameras();

} // namespace video_capt_device
