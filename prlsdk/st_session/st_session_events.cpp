// Protocol notifications of the signalling service as events of the call they belong to.
#include "prlsdk/st_session/st_session_events.h"

#include "orvlog/orvlog.h"
#include "prlsdk/st_session/st_session_service.h"

namespace st_session {

// The first argument of the orvlog calls in these files, so all their log lines carry one service
// name.
const char* get_service_name() { return "st_session"; }
const char* get_log_context() { return "st_session_log"; }

// Maps the protocol's failure number to the reason the client sees. A value with no case gives
// ST_SESSION_RELEASED_NONE, so a new protocol reason needs its own case to reach the client as
// anything else. Local failures use the same table: report_local_update_fail_self passes 0 and so
// reports ST_SESSION_RELEASED_REFUSED.
tag_st_session_released_reason st_session_proto_2_session_fail_reason(int32_t reason)
{
    switch (reason) {
    case 0: return ST_SESSION_RELEASED_REFUSED;
    case 2: return ST_SESSION_RELEASED_TIMEOUT;
    case ST_MID_SESSION_FAIL_TIMER: return ST_SESSION_RELEASED_SESSION_TIMER;
    case ST_MID_SESSION_FAIL_ANSWER: return ST_SESSION_RELEASED_ANSWER;
    default: return ST_SESSION_RELEASED_NONE;
    }
}

namespace {

using namespace fsm::event;

// Indexed by code minus ST_PROTOCOL_ALLOCATION_OK, so the order must follow the protocol's
// numbering: the first code reads index 0, the fourth reads index 3,
// "st_protocol_session_ringing". A code added to the protocol's range needs its name at the same
// position here; otherwise the later names shift and the highest code reads past the end.
const char* const code_names[] = {
    "st_protocol_allocation_ok",          "st_protocol_allocation_fail",
    "st_protocol_session_trying",         "st_protocol_session_ringing",
    "st_protocol_session_progress",       "st_protocol_session_authenticating",
    "st_protocol_session_connected",      "st_protocol_session_connect_fail",
    "st_protocol_session_acknowledge",    "st_protocol_session_cancel",
    "st_protocol_session_terminate",      "st_protocol_session_terminate_ok",
    "st_protocol_session_update",         "st_protocol_session_acknowledge",
    "st_protocol_session_update_ok",      "st_protocol_session_update_fail",
    "st_protocol_session_timer",          "st_protocol_session_timer_ok",
    "st_protocol_session_timer_fail",     "st_protocol_session_custom_msg_ok",
    "st_protocol_session_custom_msg_fail", "st_protocol_session_custom_msg",
};

// Works for any event that has media and custom members. Further members keep their defaults,
// which is why the connected case of post_notification fills its two timer fields afterwards.
template <class E>
E with_media_of(const tag_st_protocol_mid_session_info& info)
{
    E event;
    event.media = st_protocol::media_data(info.media);
    event.custom = rmp::custom_params(info.custom);
    return event;
}

template <class E>
E with_custom_of(const tag_st_protocol_call_custom_info& info)
{
    E event;
    event.custom = rmp::custom_params(info.custom);
    return event;
}

// The reason is translated for the client, while the protocol's status travels on unchanged as the
// event's code.
template <class E>
E with_failure_of(const tag_st_protocol_mid_session_fail_info& info)
{
    E event;
    event.reason = st_session_proto_2_session_fail_reason(info.reason);
    event.code = info.status;
    event.custom = rmp::custom_params(info.custom);
    return event;
}

// Builds the code's event from its payload and posts it to the call's queue.
void post_notification(service& target, int code, const void* data)
{
    // Generic because each event is a class of its own: the event's exact type has to reach fire,
    // with no conversion to a common base.
    auto post = [&](const auto& event) { orvcl::sf::fire(target, event); };
    // Three views of one payload, of which the code tells the real layout. Binding them reads
    // nothing; a case must touch only the view that fits its code, or it would take fields from
    // the wrong offsets.
    const auto& mid = *static_cast<const tag_st_protocol_mid_session_info*>(data);
    const auto& fail = *static_cast<const tag_st_protocol_mid_session_fail_info*>(data);
    const auto& custom = *static_cast<const tag_st_protocol_call_custom_info*>(data);
    switch (code) {
    case ST_PROTOCOL_ALLOCATION_OK: post(with_custom_of<ev_allocation_ok>(custom)); break;
    case ST_PROTOCOL_ALLOCATION_FAIL:
        // The empty first braces initialise the event's base class, which carries no data; the
        // value then lands in status.
        post(ev_allocation_fail{{}, static_cast<const tag_st_protocol_call_value_info*>(data)->value});
        break;
    case ST_PROTOCOL_SESSION_TRYING: post(ev_out_trying{}); break;
    case ST_PROTOCOL_SESSION_RINGING: post(with_media_of<ev_out_ringing>(mid)); break;
    case ST_PROTOCOL_SESSION_PROGRESS: post(with_media_of<ev_out_progress>(mid)); break;
    case ST_PROTOCOL_SESSION_AUTHENTICATING: post(with_custom_of<ev_out_auth_challenge>(custom)); break;
    case ST_PROTOCOL_SESSION_CONNECTED: {
        // Media and custom data come first, then the session timer terms. The protocol's integer
        // flag becomes a bool, any nonzero value counting as true.
        auto connected = with_media_of<ev_out_connected>(mid);
        connected.is_refresher = mid.is_refresher != 0;
        connected.refresh_interval = mid.refresh_interval;
        post(connected);
        break;
    }
    case ST_PROTOCOL_SESSION_CONNECT_FAIL: post(with_failure_of<ev_connect_fail>(fail)); break;
    case ST_PROTOCOL_SESSION_ACKNOWLEDGE:
    // Both acknowledgements give the same event, without a mark of which one it was, so its
    // handler can tell them apart only by what the call was doing.
    case ST_PROTOCOL_SESSION_UPDATE_ACKNOWLEDGE: post(ev_in_acknowledge{}); break;
    case ST_PROTOCOL_SESSION_CANCEL: post(ev_in_cancel{}); break;
    case ST_PROTOCOL_SESSION_TERMINATE: post(with_custom_of<ev_remote_release>(custom)); break;
    case ST_PROTOCOL_SESSION_TERMINATE_OK: post(ev_local_release_ok{}); break;
    case ST_PROTOCOL_SESSION_UPDATE: post(with_media_of<ev_remote_update>(mid)); break;
    case ST_PROTOCOL_SESSION_UPDATE_OK: post(with_media_of<ev_local_update_ok>(mid)); break;
    case ST_PROTOCOL_SESSION_UPDATE_FAIL: post(with_failure_of<ev_local_update_fail>(fail)); break;
    case ST_PROTOCOL_SESSION_TIMER: post(ev_session_timer{}); break;
    case ST_PROTOCOL_SESSION_TIMER_OK: post(ev_session_timer_ok{}); break;
    case ST_PROTOCOL_SESSION_TIMER_FAIL: post(with_failure_of<ev_session_timer_fail>(fail)); break;
    case ST_PROTOCOL_SESSION_CUSTOM_MSG_OK:
        // The context sits in a different record on success than on failure: here it is read
        // through tag_st_protocol_call_context_info, in the next case from the failure record.
        post(ev_local_custom_msg_ok{{}, static_cast<const tag_st_protocol_call_context_info*>(data)->context});
        break;
    case ST_PROTOCOL_SESSION_CUSTOM_MSG_FAIL: post(ev_local_custom_msg_fail{{}, fail.context}); break;
    case ST_PROTOCOL_SESSION_CUSTOM_MSG: post(with_custom_of<ev_remote_custom_msg>(custom)); break;
    default: break;
    }
}

} // namespace

void st_sess_protocol_callback_fn(int code, void* data, void* context)
{
    const char* const function = "void st_session::st_sess_protocol_callback_fn(int, void*, void*)";
    orvlog_status(get_service_name(), function, "st_sess_protocol_callback_fn [code =%d, ctx =%p]", code, context);
    // The range check has to come before the name lookup below, which uses the code as an array
    // index. Null data is turned away here because the call handle is read from its first bytes.
    if (code < ST_PROTOCOL_ALLOCATION_OK || code > ST_PROTOCOL_SESSION_CUSTOM_MSG || data == nullptr)
        return;
    orvlog_status(get_service_name(), function, "%s", code_names[code - ST_PROTOCOL_ALLOCATION_OK]);
    auto* session = static_cast<tag_service_handle*>(context);
    // The context is looked up in the registry before it is used as a service, so a notification
    // for a session that is not registered ends here. The comparison below reads the payload's
    // first pointer as the call handle, which requires every notification record to begin with it.
    const auto entry = g_Sessions.get_entry(session);
    // Every call session hears every notification; only the call's owner goes on.
    if (!entry || entry->call_handle != *static_cast<void* const*>(data))
        return;
    // A handle that yields no service drops the notification without an event.
    if (service* target = service::from(session))
        post_notification(*target, code, data);
}

} // namespace st_session
