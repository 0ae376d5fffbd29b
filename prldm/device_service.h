// What the two device managers share: the machine of a device service (start, idle and final,
// with the device-record request) and the C functions that make and end a service.
#pragma once

#include <memory>
#include <stdexcept>

#include "orvcl/exception.h"
#include "orvcl/sf/complete_event.h"
#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "orvlog/orvlog.h"

namespace prldm {

namespace fsm::event {
struct start {
    static constexpr int id = 2;
    static constexpr const char* name = "start";
};
struct stop {
    static constexpr int id = 3;
    static constexpr const char* name = "stop";
};
// Asks for the device record; Record is the manager's C record.
template <class Record>
struct get_info {
    static constexpr int id = 4;
    static constexpr const char* name = "get_info";
    std::shared_ptr<orvcl::sf::complete_event> completion;
    std::shared_ptr<Record> result;
};
} // namespace fsm::event

// The machine of a device service over System, which provides `info_event` (its get_info
// request), `on_get_info` (what idle does with one) and `stop` (the final state's entry, which
// sets the final event). Start and final refuse the request.
template <class System>
struct device_machine {
    using get_info = typename System::info_event;
    class idle;
    class final;

    class start : public orvcl::sf::state<System> {
        using base = orvcl::sf::state<System>;

    public:
        using reactions = typename base::reactions::template add<get_info>;
        using transitions = orvcl::smx::transitions<orvcl::smx::transition<fsm::event::start, idle>,
                                                    orvcl::smx::transition<fsm::event::stop, final>>;
        using base::on_event;
        explicit start(System& owner) : base(owner, "start") {}
        void on_event(System&, const get_info& request) { refuse(request); }
    };

    class idle : public orvcl::sf::state<System> {
        using base = orvcl::sf::state<System>;

    public:
        using reactions = typename base::reactions::template add<get_info>;
        using transitions = orvcl::smx::transitions<orvcl::smx::transition<fsm::event::stop, final>>;
        using base::on_event;
        idle(System& owner, const fsm::event::start& trigger) : base(owner, "idle", trigger) {}
        void on_event(System& owner, const get_info& request) { owner.on_get_info(request); }
    };

    class final : public orvcl::sf::state<System> {
        using base = orvcl::sf::state<System>;

    public:
        using reactions = typename base::reactions::template add<get_info>;
        using base::on_event;
        final(System& owner, const fsm::event::stop& trigger) : base(owner, "final", trigger) { owner.stop(); }
        void on_event(System&, const get_info& request) { refuse(request); }
    };

    static void refuse(const get_info& request)
    {
        if (request.completion)
            request.completion->complete(false);
    }
};

// The create record with a supported version, else the library's exception.
template <class Info>
const Info& require_version(const Info& info, int major)
{
    if (info.version_major > major)
        ORVCL_THROW("the required service version is not supported");
    return info;
}

inline int get_version(int version[2], int major, int minor)
{
    if (version == nullptr)
        return 0;
    version[0] = major;
    version[1] = minor;
    return 1;
}

// Builds a Service from the create record; null, after "service create failed", when anything
// in the building fails.
template <class Service, class Info>
tag_service_handle create_service(const char* module, const Info* info, int major, int minor)
{
    orvlog_status(module, __PRETTY_FUNCTION__, "creating service v%d.%d", major, minor);
    try {
        if (info == nullptr)
            throw std::invalid_argument("no create record");
        auto created = std::make_unique<Service>(*info);
        orvlog_status(module, __PRETTY_FUNCTION__, "%s", "service created");
        return created.release()->handle();
    } catch (const std::exception&) {
        orvlog_status(module, __PRETTY_FUNCTION__, "%s", "service create failed");
        return nullptr;
    }
}

// Destroys a live Service (null and stale handles change nothing); returns 1.
template <class Service>
int release_service(const char* module, tag_service_handle handle)
{
    orvlog_status(module, __PRETTY_FUNCTION__, "%s", "releasing service");
    if (handle != nullptr)
        delete orvcl::sf::service::from_handle<Service>(handle);
    orvlog_status(module, __PRETTY_FUNCTION__, "%s", "service released");
    return 1;
}

} // namespace prldm

namespace prldm {

// Adds a callback to a live Service's system; null when the handle is stale or the list refuses.
template <class Service>
tag_service_callback_handle register_callback(tag_service_handle handle, tag_service_callback callback, void* user)
{
    try {
        Service* live = orvcl::sf::service::from_handle<Service>(handle);
        return live ? live->get_system().add_cb(callback, user) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Removes a registration; 0 when the handle is stale or the list refuses.
template <class Service>
int unregister_callback(tag_service_handle handle, tag_service_callback_handle registration)
{
    try {
        Service* live = orvcl::sf::service::from_handle<Service>(handle);
        if (live == nullptr)
            return 0;
        live->get_system().remove_cb(registration);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace prldm
