// The service behind a pipeline handle: its queue, system and machine, run on a thread of its
// own (thread priority other than 0) or by the host thread that pumps it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "flux/video/fsm.h"
#include "flux/video/log.h"
#include "orvcl/sf/service.h"
#include "orvcl/sys/thread.h"

namespace flux_video {

constexpr int version_major = 1;
constexpr int version_minor = 0;

class service final : public orvcl::sf::service {
public:
    // Throws when the record asks for a newer version, or when the system cannot be built.
    explicit service(const tag_flux_video_create_info& info);
    // Stops the pipeline first when the host did not.
    ~service() override;

    bool pump_messages() override;
    const char* log_module() const override { return get_service_name(); }
    const char* log_context() const override { return get_log_context(); }

    // Puts "stop" ahead of every queued request and waits until the machine is final; a second
    // stop returns at once. False when called on the machine's own thread, which cannot wait.
    bool stop();
    // True on the thread that is running this pipeline's machine.
    bool on_machine_thread() const;

    system& get_system() { return system_; }
    orvcl::sf::isystem* callback_system() override { return &system_; }

private:
    class driving_scope;

    const tag_flux_video_create_info& checked(const tag_flux_video_create_info& info);

    tag_flux_video_create_info info_;
    system system_;
    orvcl::smx::state_machine_th<system, fsm::start> machine_;
    std::mutex pump_lock_;
    bool entered_ = false;
    std::atomic<bool> stopped_{false};
    std::unique_ptr<orvcl::sys::thread_functor> thread_;
};

} // namespace flux_video
