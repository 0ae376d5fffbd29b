// The SDK instance behind the host's handle: its event queue, the system and the top machine
// over it, and the thread that runs the machine (none with thread priority 0: then the machine
// runs while a synchronous request or the stop waits). A host that cannot take callbacks on the
// SDK thread asks for the polled loop and fetches a copy of each callback instead.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "orvcl/sf/service.h"
#include "orvcl/smx/state_machine.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/thread.h"
#include "prlsdk/prlsdk/generic_event.h"
#include "prlsdk/prlsdk/system.h"
#include "prlsdk/prlsdk/system_states.h"

namespace prlsdk {

// The host events of the polled loop, oldest first.
class event_fifo {
public:
    void push(std::unique_ptr<generic_event> event);
    std::unique_ptr<generic_event> pop();

private:
    std::mutex lock_;
    std::deque<std::unique_ptr<generic_event>> events_;
    orvcl::sys::event appended_{false, "event_loop"}; // set on every append, never waited on here
};

class service : public orvcl::sf::service {
public:
    static constexpr int32_t s_major_version = 1;
    static constexpr int32_t s_minor_version = 0;

    // Throws orvcl::exception on a required version above the SDK's.
    explicit service(const prlsdk_create_info& info);
    ~service() override;

    // Queues the start request.
    void start();
    // Queues the stop request ahead of everything queued and returns when the machine has ended.
    void stop();
    // From the first stop on: no state handles a request any more, so none is waited for.
    bool stopping() const { return stopping_; }
    // Without a thread: runs every queued event on the caller's thread; false once the queue
    // closed. A failing event is logged and the events behind it still run.
    bool pump_messages() override;

    void create_event_loop();
    bool event_loop_exist() const;
    void on_loop_callback(void* call, int32_t code, void* payload);
    static void static_loop_callback(void* call, int32_t code, void* payload, void* user);
    // The oldest host event of the polled loop, or null.
    std::unique_ptr<generic_event> get_event();

    const char* log_module() const override { return s_log_module; }
    const char* log_context() const override { return "*"; }

    system& get_system() { return *system_; }

private:
    using machine = orvcl::smx::state_machine_th<system, fsm::state::start, orvcl::smx::propagate_exception_proc,
                                                 orvcl::smx::ignore_unexpected_events>;

    // flux_audio_init for the life of the service.
    struct audio_library {
        audio_library();
        ~audio_library();
        audio_library(const audio_library&) = delete;
        audio_library& operator=(const audio_library&) = delete;
    };
    static bool check_version(int32_t required);

    audio_library audio_;
    bool version_ok_;
    std::unique_ptr<system> system_;
    machine machine_;
    bool entered_ = false;
    std::unique_ptr<orvcl::sys::thread_functor> thread_;
    std::shared_ptr<event_fifo> current_loop() const;

    std::atomic<bool> stopping_{false};
    mutable std::mutex loop_lock_;
    std::shared_ptr<event_fifo> loop_;
};

} // namespace prlsdk
