// The SDK's owners of the signalling, registration and account-information services. The two
// adapters copy every report of their service into an event of the SDK's queue, on the service's
// own thread; the top machine takes the events on the SDK thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvcl/smx/event_queue.h"
#include "prlsdk/prlsdk/generic_service.h"
#include "prlsdk/prlsdk/session_create_info.h"
#include "prlsdk/st_acctinfo/st_acctinfo.h"
#include "prlsdk/st_reg/st_reg.h"
#include "prlsdk/st_rsip_protocol/st_protocol.h"

namespace prlsdk {

namespace in {
class service;
}

// The services' C interfaces take and give pointers to handles; the wrapper template keeps the
// handle itself. These forward one to the other.
namespace c_service {

template <class Handle, class From>
Handle* as_pointer(From handle)
{
    return reinterpret_cast<Handle*>(handle);
}
template <auto Create, class Info>
tag_service_handle create(const Info* info)
{
    return reinterpret_cast<tag_service_handle>(Create(info));
}
template <auto Release>
int release(tag_service_handle handle)
{
    return Release(as_pointer<tag_service_handle>(handle)) ? 1 : 0;
}
template <auto Register>
tag_service_callback_handle register_callback(tag_service_handle handle, tag_service_callback callback, void* user)
{
    return reinterpret_cast<tag_service_callback_handle>(Register(as_pointer<tag_service_handle>(handle), callback, user));
}
template <auto Unregister>
int unregister_callback(tag_service_handle handle, tag_service_callback_handle registration)
{
    return Unregister(as_pointer<tag_service_handle>(handle), as_pointer<tag_service_callback_handle>(registration)) ? 1
                                                                                                                    : 0;
}

} // namespace c_service

// A wrapper over one of the services above: made through the C interface with its callback.
template <class Info, auto Create, auto Release, auto Register, auto Unregister>
class c_service_wrapper : public generic_service<Info> {
public:
    explicit c_service_wrapper(const Info& info)
        : generic_service<Info>(c_service::create<Create, Info>, info, c_service::release<Release>,
                                c_service::register_callback<Register>, c_service::unregister_callback<Unregister>)
    {
    }
    // No report reaches a subclass that is going: the callback goes first.
    ~c_service_wrapper() override { this->detach(); }

    // The handle as the service's C interface takes it.
    tag_service_handle* c_handle() const { return c_service::as_pointer<tag_service_handle>(this->handle()); }
};

// The signalling protocol service: its reports are read by the services that attach to it.
class st_protocol_w
    : public c_service_wrapper<tag_st_protocol_create_info, st_protocol_create, st_protocol_release,
                               st_protocol_register_callback, st_protocol_unregister_callback> {
public:
    using c_service_wrapper::c_service_wrapper;
};

// The registration service's adapter: sign-in results and incoming calls.
class st_reg : public c_service_wrapper<tag_st_reg_create_info, st_reg_create, st_reg_release,
                                        st_reg_register_callback, st_reg_unregister_callback> {
public:
    // Makes the call service of an incoming call; throws when it cannot.
    using incoming_factory = std::function<std::shared_ptr<in::service>(std::shared_ptr<in::service_create_info>)>;

    st_reg(const tag_st_reg_create_info& info, orvcl::smx::event_queue& queue, tag_service_handle* protocol,
           incoming_factory make_incoming = {})
        : c_service_wrapper(info), queue_(queue), protocol_(protocol), make_incoming_(std::move(make_incoming))
    {
    }
    // The callback goes before this class does, so that no report reaches it while it goes.
    ~st_reg() override { detach(); }

    void on_event(int code, void* data) override;

    // The create info of an incoming call from the registration service's report.
    static std::shared_ptr<in::service_create_info> incoming_create_info(const tag_st_reg_incoming_session_info& info,
                                                                        tag_service_handle* protocol);

private:
    void on_incoming(const tag_st_reg_incoming_session_info& info);
    // Refuses a call that cannot be set up through a signalling session of its own.
    void decline(const tag_st_reg_incoming_session_info& info);

    orvcl::smx::event_queue& queue_;
    tag_service_handle* protocol_;
    incoming_factory make_incoming_;
};

// The account-information service's adapter: the "billing+xml" part of every notification.
class st_acctinfo : public c_service_wrapper<tag_st_acctinfo_create_info, st_acctinfo_create, st_acctinfo_release,
                                             st_acctinfo_register_callback, st_acctinfo_unregister_callback> {
public:
    st_acctinfo(const tag_st_acctinfo_create_info& info, orvcl::smx::event_queue& queue)
        : c_service_wrapper(info), queue_(queue)
    {
    }
    ~st_acctinfo() override { detach(); }

    void on_event(int code, void* data) override;

private:
    orvcl::smx::event_queue& queue_;
};

// The value of the notification's "billing+xml" part, or none.
std::optional<std::string> billing_info(const tag_orvane_custom_data& notification);

// The keep-alive bounds of the "Orv-Keepalive" entry ("min" and "max"), 58 and 598 when absent.
void read_keepalive(const tag_orvane_extension_data_list& headers, int32_t& minimum, int32_t& maximum);

} // namespace prlsdk
