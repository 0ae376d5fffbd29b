// The owner of one inner service of the SDK, reached through its C interface: it holds the
// service's handle and its callback registration, forwards every callback code to on_event, and
// on destruction unregisters the callback before it releases the service.
#pragma once

#include "orvcl/exception.h"
#include "orvcl/pod.h"
#include "orvlog/orvlog.h"

namespace prlsdk {

// "prlsdk": the module of the SDK's own log lines.
inline constexpr const char* s_log_module = "prlsdk";

template <class CreateInfo>
class generic_service {
public:
    using create_fn = tag_service_handle (*)(const CreateInfo*);
    using release_fn = int (*)(tag_service_handle);
    using register_fn = tag_service_callback_handle (*)(tag_service_handle, tag_service_callback, void*);
    using unregister_fn = int (*)(tag_service_handle, tag_service_callback_handle);

    // Creates the service and registers the callback.
    generic_service(create_fn create, const CreateInfo& info, release_fn release, register_fn reg,
                    unregister_fn unreg)
        : generic_service(create(&info), release, unreg)
    {
        attach(reg);
    }
    // Creates a service that reports nothing.
    generic_service(create_fn create, const CreateInfo& info, release_fn release)
        : generic_service(create(&info), release, nullptr)
    {
    }
    virtual ~generic_service()
    {
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "enter");
        detach();
        if (handle_ != nullptr)
            release_(handle_);
        orvlog_status(s_log_module, __PRETTY_FUNCTION__, "exit");
    }
    generic_service(const generic_service&) = delete;
    generic_service& operator=(const generic_service&) = delete;

    virtual void on_event(int, void*) {}

    static void static_cb(int code, void* data, void* user) { static_cast<generic_service*>(user)->on_event(code, data); }

    tag_service_handle handle() const { return handle_; }

protected:
    // Adopts a handle that the service's own create functions made; the owner registers.
    generic_service(tag_service_handle handle, release_fn release, unregister_fn unreg)
        : release_(release), unregister_(unreg), handle_(handle)
    {
        if (handle_ == nullptr)
            ORVCL_THROW_LOGGED(s_log_module, "unable to create the service");
    }

    // Registers static_cb with this object; a refusal releases the service and throws.
    void attach(register_fn reg)
    {
        callback_ = reg(handle_, &generic_service::static_cb, this);
        if (callback_ == nullptr) {
            release_(handle_);
            handle_ = nullptr;
            ORVCL_THROW_LOGGED(s_log_module, "unable to register the service callback");
        }
    }
    // Unregisters the callback when one is registered.
    void detach()
    {
        if (callback_ != nullptr && unregister_ != nullptr)
            unregister_(handle_, callback_);
        callback_ = nullptr;
    }

private:
    release_fn release_;
    unregister_fn unregister_;
    tag_service_handle handle_;
    tag_service_callback_handle callback_ = nullptr;
};

} // namespace prlsdk
