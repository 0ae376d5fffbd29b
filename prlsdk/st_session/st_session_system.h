#pragma once

// The context of one call's machine: the handles of the call over the signalling service, the
// four call timers, the record of how the call was released, and the operations that the
// machine's entry actions and reactions run. Everything runs on the call session service's
// thread; timers and the protocol callback only post events.
#include "orvcl/sf/system.h"
#include "orvcl/sys/timer.h"
#include "orvlog/orvlog.h"
#include "prlsdk/st_session/st_session_events.h"

#include <atomic>
#include <memory>
#include <string>

namespace st_session {

// The verbs of the signalling service that a call uses. Calls go through st_protocol_*; a test
// puts a fake in their place.
class protocol_api {
public:
    virtual ~protocol_api() = default;
    virtual void* create_session_handle(tag_service_handle* protocol);
    virtual void destroy_session_handle(tag_service_handle* protocol, void* call);
    virtual void set_callstat_handle(tag_service_handle* protocol, void* call, tag_service_handle* callstat);
    virtual tag_service_callback_handle* register_callback(tag_service_handle* protocol, tag_service_callback callback,
                                                           void* user);
    virtual bool unregister_callback(tag_service_handle* protocol, tag_service_callback_handle* registration);
    virtual bool create_outgoing_session(tag_service_handle* protocol, void* call, const st_session_params* params);
    virtual bool session_auth_response(tag_service_handle* protocol, void* call, const st_session_params* params);
    virtual bool get_allocation_info(tag_service_handle* protocol, void* call, const st_session_params* params);
    virtual bool acknowledge_outgoing_session(tag_service_handle* protocol, void* call);
    virtual bool terminate_session(tag_service_handle* protocol, void* call, bool flag);
    virtual bool alert_incoming_session(tag_service_handle* protocol, void* call, const st_session_params* params,
                                        bool early);
    virtual bool accept_incoming_session(tag_service_handle* protocol, void* call, const st_session_params* params);
    virtual bool reject_incoming_session(tag_service_handle* protocol, void* call, uint16_t status);
    virtual bool update_session_media(tag_service_handle* protocol, void* call, const st_session_params* params);
    virtual bool acknowledge_session_update(tag_service_handle* protocol, void* call);
    virtual bool accept_session_update(tag_service_handle* protocol, void* call, const st_session_params* params);
    virtual bool reject_session_update(tag_service_handle* protocol, void* call, uint16_t status);
    virtual bool send_session_timer(tag_service_handle* protocol, void* call);
    virtual bool send_session_custom_msg(tag_service_handle* protocol, void* call, const tag_orvane_custom_data* custom,
                                         void* context);

    // The one that calls the signalling service.
    static protocol_api& signalling();
};

// Why a call is being released; the value picks the event that completes the release.
enum tag_st_session_release_cause {
    release_remote = 0,
    release_local = 1,
    release_protocol_failure = 2,
    release_connect_failure = 4,
    release_stop = 5,
    release_none = 6
};

// The local media data and custom parameters last given to the signalling service.
struct local_session_params {
    rmp::custom_params custom;
    st_protocol::media_data media;
};

// The session timer's expiry, posted to the queue of the call session service in the context.
void g_st_SessionTimerCallback(void* context);

// The C record of the parameters, pointing into them.
tag_st_session_params record_of(const st_protocol::session_params& params);

// The SIP status that answers a rejection with that cause.
uint16_t reject_status(st_session_reject_cause cause);

class system : public orvcl::sf::system {
public:
    system(orvcl::smx::event_queue& queue, tag_service_handle* callstat, protocol_api& api);
    ~system() override;

    // Joins the signalling service: the registry entry and the protocol callback.
    void attach_protocol(tag_service_handle* protocol, tag_service_handle* session, void* call);
    void detach_protocol();

    // The parameters of a request: the call's four names with the given media and custom data.
    st_protocol::session_params params(const st_protocol::media_data& media, const rmp::custom_params& custom) const;

    // Set-up.
    void set_local_media_session_params(const st_protocol::media_data& media);
    void set_local_custom_session_params(const rmp::custom_params& custom);
    void determine_pstn_handling(const rmp::custom_params& custom);
    void create_outgoing(const st_protocol::session_params& params);
    void outgoing_auth_response(const st_protocol::session_params& params);
    void send_allocate(const st_protocol::session_params& params);
    void process_allocation_info_ok(const rmp::custom_params& custom);
    void report_session_allocation_fail(int code);
    void send_ringing(const st_protocol::session_params& params, bool early);
    void accept_incoming(const st_protocol::session_params& params);
    void reject_incoming(uint16_t status);
    void handle_outgoing_acknowledge();
    void report_auth_challenge(const rmp::custom_params& custom);

    // Set-up progress received.
    void handle_received_trying();
    void handle_received_ringing(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void handle_received_progress(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void handle_received_connected(const st_protocol::media_data& media, const rmp::custom_params& custom,
                                   bool refresher, uint32_t interval);
    void handle_received_acknowledge();

    // Release.
    void release_protocol_session(tag_st_session_release_cause cause, tag_st_session_released_reason reason, int code,
                                  const rmp::custom_params& custom);
    void process_release_complete();
    void report_local_release_ok_self();
    void report_local_release_timeout_complete_self();
    void report_session_release();
    void report_protocol_fail_self(tag_st_session_released_reason reason, int code, const rmp::custom_params& custom);
    void report_connect_fail_self(tag_st_session_released_reason reason, int code, const rmp::custom_params& custom);
    void log_connect_fail_error_code(int code);

    // Local update (our re-INVITE).
    void process_local_update(const st_protocol::session_params& params);
    void set_temp_local_session_params(const st_protocol::session_params& params);
    void revert_temp_local_session_params();
    void report_local_update_fail_self();
    void handle_received_connected_trying();
    void handle_received_connected_ringing(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void handle_received_connected_progress(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void handle_received_update_ok(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void handle_received_update_fail(tag_st_session_released_reason reason, int code,
                                     const rmp::custom_params& custom);

    // Remote update (the peer's re-INVITE).
    void handle_received_update(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void accept_update(const st_protocol::media_data& media, const rmp::custom_params& custom);
    void reject_update(st_session_reject_cause cause);
    // Refuses the peer's update with that status.
    void refuse_update(uint16_t status);
    void handle_received_remote_update_ok();
    void handle_received_remote_update_fail();

    // Session timer.
    void initiate_session_timer();
    void start_session_timer();
    void handle_received_session_timer();
    void handle_received_session_timer_ok();
    void handle_received_session_timer_fail(const rmp::custom_params& custom);
    void handle_session_timer_expired();
    // An expiry during an update waits for the connected state, where it is run.
    void hold_session_timer_expiry();
    void release_held_session_timer_expiry();

    // In-call custom messages.
    void send_custom_msg(const rmp::custom_params& custom, void* context);
    void handle_received_custom_msg_ok(void* context);
    void handle_received_custom_msg_fail(void* context);
    void handle_received_custom_msg(const rmp::custom_params& custom);

    // Timers.
    void start_connect_timer(unsigned seconds);
    void start_disconnect_timer(unsigned seconds);
    void start_in_acknowledge_timer(unsigned seconds);
    void stop_connect_timer();
    void stop_disconnect_timer();
    void stop_in_acknowledge_timer();
    void stop_session_timer();
    void disable_all_timers();

    // Logs "firing event" and posts the event to the back of the call's queue.
    template <class E>
    void post_self(const E& event)
    {
        orvlog_status(service_name(), log_context(), "firing event: %s", E::name);
        queue().post(event);
    }

    tag_service_handle* protocol_handle = nullptr;
    tag_service_handle* session_handle = nullptr;
    void* call_handle = nullptr;
    int32_t direction = 2;
    tag_service_callback_handle* callback_registration = nullptr;
    bool session_timer_refresher = false;
    uint32_t session_timer_interval = 0;
    tag_st_session_release_cause release_cause = release_none;
    rmp::custom_params release_custom;
    tag_st_session_released_reason released_reason = ST_SESSION_RELEASED_NONE;
    int32_t released_code = 0;
    local_session_params local_params;
    local_session_params saved_local_params;
    std::string local_user, local_display_name, remote_user, remote_display_name;
    bool auth_challenged = false;
    bool pstn = false;
    bool session_timer_refreshed = false;
    bool session_timer_expiry_held = false;
    // The name of the machine's current state.
    std::atomic<const char*> current_state{""};

private:
    void signal_mid_session(int code, const st_protocol::media_data& media, const rmp::custom_params& custom);
    void signal_failure(int code, tag_st_session_released_reason reason, int code_value,
                        const rmp::custom_params& custom);
    void signal_custom(int code, const rmp::custom_params& custom);
    // The seconds between two session-timer expiries: the interval when this end refreshes, else
    // the point, counted from the interval's start, by which the peer's refresh must have come.
    unsigned session_timer_seconds() const;
    unsigned set_up_timer_seconds() const { return pstn ? 120 : 60; }
    void start_timer(std::unique_ptr<orvcl::sys::timer>& timer, const char* name, unsigned seconds,
                     orvcl::sys::timer::callback expiry);
    void stop_timer(std::unique_ptr<orvcl::sys::timer>& timer, const char* name);

    protocol_api& api_;
    tag_service_handle* callstat_;
    std::unique_ptr<orvcl::sys::timer> connect_timer_, disconnect_timer_, in_acknowledge_timer_, session_timer_;
};

} // namespace st_session
