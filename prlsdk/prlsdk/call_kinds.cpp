/*
 * Implements the call_kinds interface twice: once over the incoming and conference machines, once
 * as an empty variant without either. An incoming call is built in one step with its queue and
 * service set. A conference takes two: make_conference yields a bare object, and attach_conference
 * then gives it the queue, the service and the callback. Starting the machine is left to the
 * call's start_session.
 */
#include "prlsdk/prlsdk/call_kinds.h"

#include <stdexcept>

#include "prlsdk/prlsdk/conference_service.h"
#include "prlsdk/prlsdk/incoming_service.h"

namespace prlsdk {
namespace {

// Methods that would have to hand out or build a call throw logic_error. The others have a
// harmless empty answer: a refusal does nothing, the conference is null and its id is empty.
class no_kinds : public call_kinds {
public:
    in::service_create_info& incoming_info(in::service&) const override { throw std::logic_error("no incoming call"); }
    std::shared_ptr<session_base> make_incoming(std::shared_ptr<in::service>, orvcl::smx::event_queue&) const override
    {
        throw std::logic_error("no incoming call");
    }
    void refuse_incoming(const std::shared_ptr<in::service>&, int32_t) const override {}
    std::shared_ptr<session_base> make_conference() const override { return nullptr; }
    void attach_conference(session_base&, std::shared_ptr<conf::service_create_info>,
                           orvcl::smx::event_queue&) const override
    {
        throw std::logic_error("no conference");
    }
    std::string conference_id(session_base&) const override { return {}; }
};

class machine_kinds : public call_kinds {
public:
    in::service_create_info& incoming_info(in::service& service) const override
    {
        return *service.get_system().in_info;
    }
    std::shared_ptr<session_base> make_incoming(std::shared_ptr<in::service> service,
                                                orvcl::smx::event_queue& sdk_queue) const override
    {
        auto call = std::make_shared<incoming_session>();
        call->manager_queue = &sdk_queue;
        call->service = std::move(service);
        return call;
    }
    // The refused machine sends the rejection and waits for the signalling session's end, so its
    // service is held until the machine has ended; ended ones go at each refusal.
    void refuse_incoming(const std::shared_ptr<in::service>& service, int32_t cause) const override
    {
        refused_.refuse(service, cause);
    }
    std::shared_ptr<session_base> make_conference() const override { return std::make_shared<conference_session>(); }
    void attach_conference(session_base& call, std::shared_ptr<conf::service_create_info> info,
                           orvcl::smx::event_queue& sdk_queue) const override
    {
        auto& conference = conference_of(call);
        // Registration comes last, so the queue and service are in place before a callback can
        // arrive. The callback gets the raw address of the conference, which does not keep the
        // call alive.
        conference.manager_queue = &sdk_queue;
        conference.service = std::make_shared<conf::service>(std::move(info));
        conference.callback_handle =
            conference.service->register_callback(&conference_session::on_event_static, &conference);
    }
    std::string conference_id(session_base& call) const override
    {
        // Between make_conference and attach_conference there is no service yet, and the id is
        // empty.
        const auto& conference = conference_of(call);
        return conference.service ? conference.service->conf_id : std::string();
    }

private:
    static conference_session& conference_of(session_base& call)
    {
        // A call of another kind ends in logic_error here, before attach_conference has changed
        // anything in it.
        auto* conference = dynamic_cast<conference_session*>(&call);
        if (conference == nullptr)
            throw std::logic_error("not a conference");
        return *conference;
    }

    // Mutable because refuse_incoming is const but has to store the refused service.
    mutable in::refused_calls refused_;
};

} // namespace

std::shared_ptr<const call_kinds> no_call_kinds()
{
    // The empty variant has no state, so all callers share one instance, built at the first call.
    static const auto kinds = std::make_shared<const no_kinds>();
    return kinds;
}

// Builds a new object per call, since each holds its own refused calls.
std::shared_ptr<const call_kinds> machine_call_kinds() { return std::make_shared<const machine_kinds>(); }

std::shared_ptr<in::service> make_incoming_service(std::shared_ptr<in::service_create_info> info)
{
    return std::make_shared<in::service>(std::move(info));
}

} // namespace prlsdk
