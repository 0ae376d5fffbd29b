// The owner of one media network service: its reports go to a function of the stream that made
// the service.
#pragma once

#include <functional>

#include "prlsdk/prlsdk/generic_service.h"
#include "prlsdk/rm_network/rm_network.h"

namespace prlsdk {

class rm_network_w : public generic_service<tag_rm_network_create_info> {
public:
    using function_type = std::function<void(int code, void* data)>;

    // Adopts a handle made by rm_network_create_rtp; throws (releasing it) when the callback
    // cannot be registered.
    rm_network_w(tag_service_handle handle, function_type fn)
        : generic_service(handle, rm_network_release, rm_network_unregister_callback), fn_(std::move(fn))
    {
        attach(rm_network_register_callback);
    }
    // No report reaches the function once it is gone: the callback is unregistered first.
    ~rm_network_w() override { detach(); }

    void on_event(int code, void* data) override { fn_(code, data); }

private:
    function_type fn_;
};

} // namespace prlsdk
