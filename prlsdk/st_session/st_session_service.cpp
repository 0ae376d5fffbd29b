// The call session service object, its registry of calls, and the signalling verbs it calls.
#include "prlsdk/st_session/st_session_service.h"

#include "orvcl/exception.h"
#include "orvlog/orvlog.h"

namespace st_session {

// Shared by all calls of the process. The protocol callback consults it to decide whether a
// context is a registered session.
st_sess_globals g_Sessions;

// Does not check for duplicates. With two entries for one session, lookup and removal would both
// take the one added first.
void st_sess_globals::add_entry(const tag_st_sess_rec& entry)
{
    std::lock_guard guard(lock_);
    entries_.push_back(entry);
}

// Returns false when the session is not registered, so a repeated removal does no harm.
bool st_sess_globals::remove_entry(tag_service_handle* session)
{
    std::lock_guard guard(lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const tag_st_sess_rec& entry) { return entry.session_handle == session; });
    if (found == entries_.end())
        return false;
    entries_.erase(found);
    return true;
}

// Returns a copy, because a reference into the vector could dangle once the lock is released and
// another thread adds or removes an entry. The copy is a snapshot of the moment of the lookup.
std::optional<tag_st_sess_rec> st_sess_globals::get_entry(tag_service_handle* session)
{
    std::lock_guard guard(lock_);
    for (const tag_st_sess_rec& entry : entries_)
        if (entry.session_handle == session)
            return entry;
    return std::nullopt;
}

// Turns the client's record into the service's own form: texts go through pod::copy and the
// integer refresher flag becomes a bool. The record is read without a null check, which create
// makes beforehand.
create_info::create_info(const tag_st_session_create_info& info)
    : thread_priority(info.thread_priority), version_major(info.version_major), version_minor(info.version_minor),
      protocol(info.protocol), direction(info.direction), local_user(orvcl::pod::copy(info.local_user)),
      local_display_name(orvcl::pod::copy(info.local_display_name)), remote_user(orvcl::pod::copy(info.remote_user)),
      remote_display_name(orvcl::pod::copy(info.remote_display_name)), call(info.call),
      session_timer_refresher(info.session_timer_refresher != 0), session_timer_interval(info.session_timer_interval),
      callstat(info.callstat)
{
}

namespace {

// The highest major version a client may ask for. Lower ones are accepted, and the minor version
// is not checked.
constexpr int32_t version_major = 1;

} // namespace

service::service(const tag_st_session_create_info& info, protocol_api& api)
    : basic_service(info.thread_priority, info.callstat, api), info_(info)
{
    // Checked before a call handle is created, so a refused version leaves nothing behind in the
    // signalling service. Asking for 2 throws, asking for 1 passes.
    if (info_.version_major > version_major)
        ORVCL_THROW("the required service version is not supported");
    void* call = info_.call;
    // An incoming call already has a handle, which the create record brings. An outgoing call gets
    // a new one, and whatever handle the record held is ignored.
    if (info_.direction == ST_SESSION_DIR_OUTGOING) {
        call = api.create_session_handle(info_.protocol);
        if (call == nullptr)
            ORVCL_THROW("Could not create Session Internal Handle");
    }
    api.set_callstat_handle(info_.protocol, call, info_.callstat);
    system& s = get_system();
    // Uses the local call variable and not info_.call, which for an outgoing call is not the
    // handle just created.
    s.attach_protocol(info_.protocol, session_handle(), call);
    s.local_user = info_.local_user;
    s.local_display_name = info_.local_display_name;
    s.remote_user = info_.remote_user;
    s.remote_display_name = info_.remote_display_name;
    s.direction = info_.direction;
    // An incoming call brings its session timer terms in the create record. For an outgoing call
    // they arrive later, with the connected notification.
    if (info_.direction == ST_SESSION_DIR_INCOMING) {
        s.session_timer_refresher = info_.session_timer_refresher;
        s.session_timer_interval = info_.session_timer_interval;
    }
}

// The machine first handles every verb asked before the release (a hang-up sends its BYE or
// CANCEL), then its thread ends, and only then does the call leave the signalling service:
// nothing of the machine runs while the call handle goes away.
service::~service()
{
    settle();
    end_thread();
    get_system().detach_protocol();
}

void service::settle()
{
    // A request that removes no registration, queued behind the verbs: once the machine has
    // handled it (every state serves it), it has handled them.
    orvcl::sf::fire_and_wait(*this, orvcl::sf::event::unregister_callback{});
}

// Posts directly to the queue at high priority, so the stop need not wait behind verbs already
// queued. That is the opposite of the destructor, which lets them finish first. The return value
// is the result of the wait for the final state.
bool service::stop()
{
    orvlog_status(get_service_name(), get_log_context(), "firing event: %s", fsm::event::stop::name);
    get_queue().post(fsm::event::stop{}, orvcl::smx::priority::high);
    return wait_final(&get_system(), -1);
}

// The cast only adapts the handle to the type from_handle takes and checks nothing. Callers must
// be ready for a null result, as the protocol callback is.
service* service::from(tag_service_handle* handle)
{
    return orvcl::sf::service::from_handle<service>(reinterpret_cast<tag_service_handle>(handle));
}

// Keeps exceptions from reaching the client: whatever derives from std::exception is logged and
// becomes a null handle.
tag_service_handle* create(const tag_st_session_create_info* info, protocol_api& api)
{
    orvlog_status(get_service_name(), get_log_context(), "creating service v%d.%d", 1, 0);
    try {
        // Thrown inside the try block so that a missing record is logged and reported like any
        // other failed creation.
        if (info == nullptr)
            ORVCL_THROW("no create record");
        // If the constructor throws, the language frees the memory, but ~service does not run. On
        // success no pointer is kept here: the object lives on behind the returned handle.
        auto* created = new service(*info, api);
        orvlog_status(get_service_name(), get_log_context(), "%s", "service created");
        return created->session_handle();
    } catch (const std::exception& error) {
        orvlog_error(get_service_name(), get_log_context(), "%s", error.what());
        orvlog_status(get_service_name(), get_log_context(), "%s", "service create failed");
    }
    return nullptr;
}

// ---- the signalling verbs

void* protocol_api::create_session_handle(tag_service_handle* protocol)
{
    // Like the verbs below, passes its arguments on unchanged and adds no checks. Where a verb
    // returns a bool, it reaches the call as it is, and the call turns false into a failure event.
    return st_protocol_create_session_handle(protocol);
}
void protocol_api::destroy_session_handle(tag_service_handle* protocol, void* call)
{
    st_protocol_destroy_session_handle(protocol, call);
}
void protocol_api::set_callstat_handle(tag_service_handle* protocol, void* call, tag_service_handle* callstat)
{
    st_protocol_set_callstat_handle(protocol, call, callstat);
}
// The returned registration is what unregister_callback needs later, so the caller has to keep it.
tag_service_callback_handle* protocol_api::register_callback(tag_service_handle* protocol,
                                                             tag_service_callback callback, void* user)
{
    return st_protocol_register_callback(protocol, callback, user);
}
bool protocol_api::unregister_callback(tag_service_handle* protocol, tag_service_callback_handle* registration)
{
    return st_protocol_unregister_callback(protocol, registration);
}
bool protocol_api::create_outgoing_session(tag_service_handle* protocol, void* call, const st_session_params* params)
{
    return st_protocol_create_outgoing_session(protocol, call, params);
}
bool protocol_api::session_auth_response(tag_service_handle* protocol, void* call, const st_session_params* params)
{
    return st_protocol_session_auth_response(protocol, call, params);
}
bool protocol_api::get_allocation_info(tag_service_handle* protocol, void* call, const st_session_params* params)
{
    return st_protocol_get_allocation_info(protocol, call, params);
}
bool protocol_api::acknowledge_outgoing_session(tag_service_handle* protocol, void* call)
{
    return st_protocol_acknowledge_outgoing_session(protocol, call);
}
bool protocol_api::terminate_session(tag_service_handle* protocol, void* call, bool flag)
{
    return st_protocol_terminate_session(protocol, call, flag);
}
bool protocol_api::alert_incoming_session(tag_service_handle* protocol, void* call, const st_session_params* params,
                                          bool early)
{
    return st_protocol_alert_incoming_session(protocol, call, params, early);
}
bool protocol_api::accept_incoming_session(tag_service_handle* protocol, void* call, const st_session_params* params)
{
    return st_protocol_accept_incoming_session(protocol, call, params);
}
bool protocol_api::reject_incoming_session(tag_service_handle* protocol, void* call, uint16_t status)
{
    return st_protocol_reject_incoming_session(protocol, call, status);
}
// First step of a local update. Once the ok notification arrives, acknowledge_session_update
// completes it.
bool protocol_api::update_session_media(tag_service_handle* protocol, void* call, const st_session_params* params)
{
    return st_protocol_update_session_media(protocol, call, params);
}
bool protocol_api::acknowledge_session_update(tag_service_handle* protocol, void* call)
{
    return st_protocol_acknowledge_session_update(protocol, call);
}
// Answers an update from the peer; reject_session_update is the alternative answer and takes a
// status in place of parameters.
bool protocol_api::accept_session_update(tag_service_handle* protocol, void* call, const st_session_params* params)
{
    return st_protocol_accept_session_update(protocol, call, params);
}
bool protocol_api::reject_session_update(tag_service_handle* protocol, void* call, uint16_t status)
{
    return st_protocol_reject_session_update(protocol, call, status);
}
// True means the refresh was sent. Whether the peer accepted it comes later, as a timer ok or
// timer fail notification.
bool protocol_api::send_session_timer(tag_service_handle* protocol, void* call)
{
    return st_protocol_send_session_timer(protocol, call);
}
// The context is handed over beside the message and not as part of its custom data.
bool protocol_api::send_session_custom_msg(tag_service_handle* protocol, void* call, const tag_orvane_custom_data* custom,
                                           void* context)
{
    return st_protocol_send_session_custom_msg(protocol, call, custom, context);
}

protocol_api& protocol_api::signalling()
{
    // Built on first use, which the language makes thread-safe, and then the same object for every
    // caller. The verbs above touch no members, so calls can share it.
    static protocol_api verbs;
    return verbs;
}

} // namespace st_session
