// The two kinds of call whose services the SDK system does not build itself, the incoming call
// and the conference, reached through one interface. The system asks it for their call objects
// and services and for what it reads of them. The system's default runs both over their machines;
// the empty one knows neither kind: it refuses every incoming call and makes no conference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvcl/smx/event_queue.h"
#include "prlsdk/prlsdk/session.h"
#include "prlsdk/prlsdk/session_create_info.h"

namespace prlsdk {

namespace in {
class service;
}

class call_kinds {
public:
    virtual ~call_kinds() = default;

    // The create info that the incoming call's service was built from.
    virtual in::service_create_info& incoming_info(in::service& service) const = 0;
    // The call object over an incoming call's service, reporting to the SDK queue; its
    // start_session starts the service and registers the call at it.
    virtual std::shared_ptr<session_base> make_incoming(std::shared_ptr<in::service> service,
                                                        orvcl::smx::event_queue& sdk_queue) const = 0;
    // Refuses the incoming call to its caller with that reject cause; the service is kept until
    // the refusal has been sent.
    virtual void refuse_incoming(const std::shared_ptr<in::service>& service, int32_t cause) const = 0;

    // A new conference call object (kind 2) without its service; null when there is none.
    virtual std::shared_ptr<session_base> make_conference() const = 0;
    // Builds the conference's service from the create info and registers the call, reporting to
    // the SDK queue, at it; the call's start_session then starts it.
    virtual void attach_conference(session_base& call, std::shared_ptr<conf::service_create_info> info,
                                   orvcl::smx::event_queue& sdk_queue) const = 0;
    // The conference id that the conference's incoming calls are matched against.
    virtual std::string conference_id(session_base& call) const = 0;
};

// Knows no incoming call and no conference.
std::shared_ptr<const call_kinds> no_call_kinds();
// Runs incoming calls over the incoming machine and conferences over the conference machine.
std::shared_ptr<const call_kinds> machine_call_kinds();
// The service of an incoming call, built (its signalling session started) from its create info.
std::shared_ptr<in::service> make_incoming_service(std::shared_ptr<in::service_create_info> info);

} // namespace prlsdk
