#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "orvcl/pod.h"
#include "orvcl/sf/callback_list.h"
#include "orvcl/smx/event_queue.h"
#include "orvcl/sys/event.h"

namespace orvcl::sf {

// The context object of a service's machine: its callbacks and its final event.
class isystem {
public:
    isystem() = default;
    virtual ~isystem() = default;
    isystem(const isystem&) = delete;
    isystem& operator=(const isystem&) = delete;

    virtual tag_service_callback_handle add_cb(tag_service_callback callback, void* user) = 0;
    // Adds an item its registrant made, whose address the registrant already holds as the handle.
    virtual void add_cb(std::shared_ptr<callback_item> item) = 0;
    virtual void remove_cb(tag_service_callback_handle handle) = 0;
    // True when any thread may signal the callbacks, so that any thread may also add one.
    virtual bool signalled_from_any_thread() const = 0;

    // Set when the machine has reached its end.
    sys::event& final_event() { return final_; }

private:
    sys::event final_{false, "final"};
};

template <class CallbackList>
class system_base : public isystem {
public:
    system_base(smx::event_queue& queue, std::string service_name, std::string log_context)
        : queue_(queue), service_name_(std::move(service_name)), log_context_(std::move(log_context))
    {
    }

    tag_service_callback_handle add_cb(tag_service_callback callback, void* user) override
    {
        return callbacks_.add(callback, user);
    }
    void add_cb(std::shared_ptr<callback_item> item) override { callbacks_.add(std::move(item)); }
    void remove_cb(tag_service_callback_handle handle) override { callbacks_.remove(handle); }
    bool signalled_from_any_thread() const override { return std::is_same_v<CallbackList, callback_list>; }
    // Calls every registered callback with (code, data, its user pointer), in registration order.
    void signal(int code, void* data) { callbacks_.signal(code, data); }

    smx::event_queue& queue() { return queue_; }
    const char* service_name() const { return service_name_.c_str(); }
    const char* log_context() const { return log_context_.c_str(); }

private:
    smx::event_queue& queue_;
    std::string service_name_;
    std::string log_context_;
    CallbackList callbacks_;
};

// A system whose callbacks run on the machine's thread only.
class light_system : public system_base<st_callback_list> {
public:
    using system_base::system_base;
};

// A system that several threads may signal.
class system : public system_base<callback_list> {
public:
    using system_base::system_base;
};

} // namespace orvcl::sf
