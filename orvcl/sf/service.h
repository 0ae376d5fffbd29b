#pragma once

#include <cstdint>
#include <memory>

#include "orvcl/pod.h"
#include "orvcl/sf/complete_event.h"
#include "orvcl/sf/events.h"
#include "orvcl/sf/system.h"
#include "orvcl/smx/event_queue.h"
#include "orvcl/smx/state_machine.h"
#include "orvcl/sys/thread.h"
#include "orvlog/orvlog.h"

namespace orvcl::sf {

// A state machine made into a service: it owns the machine's queue and runs the machine on a
// thread of its own (priority other than 0) or whenever the host pumps it (priority 0).
class service {
public:
    static constexpr std::uint32_t live_signature = ORVCL_SERVICE_SIGNATURE;

    explicit service(tag_pod_thread_priority priority);
    virtual ~service();
    service(const service&) = delete;
    service& operator=(const service&) = delete;

    // Runs queued events on the caller's thread; false once the machine has ended.
    virtual bool pump_messages() = 0;
    virtual bool has_thread() const { return priority_ != 0; }
    // Waits for the system's final event (see wait_for); a null system gives true at once.
    virtual bool wait_final(isystem* system, int timeout_ms);

    // The names under which the service logs.
    virtual const char* log_module() const = 0;
    virtual const char* log_context() const = 0;

    smx::event_queue& get_queue();
    // The system whose callbacks the framework's registration requests change, if any.
    virtual isystem* callback_system() { return nullptr; }
    tag_pod_thread_priority thread_priority() const { return priority_; }

    // Waits up to timeout_ms (-1: no limit) for the event. A pumped service runs its machine
    // meanwhile, each time an event is posted to it, and gives up once the machine has ended.
    bool wait_for(sys::event& event, int timeout_ms);

    tag_service_handle handle() { return reinterpret_cast<tag_service_handle>(this); }
    // The live service of type S behind a handle; null, after an error line, for a null handle,
    // one that names no live service or a service of another type, or one whose signature is wrong.
    template <class S>
    static S* from_handle(tag_service_handle handle)
    {
        auto* found = dynamic_cast<S*>(live(handle));
        if (found == nullptr)
            report_corrupted();
        return found;
    }

private:
    static service* live(tag_service_handle handle);
    static void report_corrupted();

protected:
    std::uint32_t signature_ = live_signature;
    tag_pod_thread_priority priority_;
    smx::event_queue queue_;
};

// A service over a system type (constructed from the queue and the given arguments) and the
// start state of its machine.
template <class System, class Start>
class basic_service : public service {
public:
    template <class... Args>
    explicit basic_service(tag_pod_thread_priority priority, Args&&... system_arguments)
        : service(priority), system_(queue_, std::forward<Args>(system_arguments)...), machine_(system_, queue_)
    {
        if (has_thread())
            thread_ = std::make_unique<sys::thread_functor>([this] { machine_.proc(); }, priority);
    }

    // Closes the queue, waits for the machine's thread, then leaves the current state.
    ~basic_service() override
    {
        end_thread();
        machine_.exit_state();
    }

    bool pump_messages() override
    {
        if (has_thread())
            return !queue_.is_exiting(); // the service's own thread runs the machine
        if (!entered_) {
            entered_ = true;
            machine_.enter_start_state();
        }
        return machine_.transit();
    }

    const char* log_module() const override { return system_.service_name(); }
    const char* log_context() const override { return system_.log_context(); }

    System& get_system() { return system_; }
    isystem* callback_system() override { return &system_; }

protected:
    // Closes the queue and waits for the machine's thread: a derived service calls it first in
    // its destructor, before what the machine's events use goes away.
    void end_thread()
    {
        queue_.exit();
        thread_.reset();
    }

private:
    System system_;
    smx::state_machine_th<System, Start> machine_;
    bool entered_ = false;
    std::unique_ptr<sys::thread_functor> thread_;
};

// Logs "firing event: <name>" under the service's names and posts the event.
template <class E>
void fire(service& target, const E& event, smx::priority where = smx::priority::normal)
{
    orvlog_status(target.log_module(), target.log_context(), "firing event: %s", E::name);
    target.get_queue().post(event, where);
}

// Fires a request with a fresh completion and waits for it; true when it was completed with
// success in time. A request that no state takes is completed with failure.
template <class E>
bool fire_and_wait(service& target, E event, smx::priority where = smx::priority::normal, int timeout_ms = -1)
{
    auto completion = std::make_shared<complete_event>();
    event.completion = completion;
    fire(target, event, where);
    return completion->wait(target, timeout_ms) && completion->result();
}

// Registers a callback without waiting for the machine. A system that any thread may signal takes
// it at once; otherwise the request goes ahead of every queued event and of everything posted to
// the service afterwards, so each event the machine takes from then on reaches the callback.
// The handle, or null when the service's queue is closed.
tag_service_callback_handle register_callback(service& target, tag_service_callback callback, void* user);
// Synchronous removal; true when the machine handled it.
bool unregister_callback(service& target, tag_service_callback_handle handle);

} // namespace orvcl::sf
