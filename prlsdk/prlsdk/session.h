// A call as the SDK core sees it: one session object per call, whose address is the public call
// handle. It owns the call's service, starts and stops it, and turns the per-call signals of the
// call's machine (codes 0 to 13) into notification events on its manager's queue.
#pragma once

#include <ctime>
#include <memory>

#include "orvcl/sf/service.h"
#include "orvcl/smx/event_queue.h"
#include "prlsdk/prlsdk/session_events.h"

namespace prlsdk {

enum session_signal_code {
    signal_session_state = 0,
    signal_session_info = 1,
    signal_audio_event = 2,
    signal_call_stats = 3,
    signal_incoming_dtmf = 4,
    signal_sound_board_status = 5,
    signal_sound_track_status = 6,
    signal_sound_track_streaming_status = 7,
    signal_sound_track_streaming_pos = 8,
    signal_pstn_billing = 9,
    signal_send_message = 10,
    signal_remote_message = 11,
    signal_call_forward = 12,
    signal_remote_video_snapshot = 13
};

enum session_type { session_incoming = 0, session_outgoing = 1, session_conference = 2 };

// A call's service as the SDK reaches it; a service whose signature word is wrong is reported as
// corrupted and not used: null, nothing posted, nothing waited for.
orvcl::smx::event_queue* get_session_queue(orvcl::sf::service& service);
// Registration of a callback, put at the front of the call's queue so that it overtakes queued
// requests; waits without limit. Null when the service is corrupted or refused.
tag_service_callback_handle register_session_callback(orvcl::sf::service& service, tag_service_callback callback,
                                                      void* user);
void unregister_session_callback(orvcl::sf::service& service, tag_service_callback_handle handle);

// The base of the call services (incoming, outgoing, conference): a service of the common
// library whose callback registrations overtake what is queued.
template <class System, class Start>
class session_service : public orvcl::sf::basic_service<System, Start> {
public:
    using orvcl::sf::basic_service<System, Start>::basic_service;
    tag_service_callback_handle register_callback(tag_service_callback callback, void* user)
    {
        return register_session_callback(*this, callback, user);
    }
    void unregister_callback(tag_service_callback_handle handle) { unregister_session_callback(*this, handle); }
};

class session_base {
public:
    session_base() : state_time(std::time(nullptr)) {}
    virtual ~session_base() = default;
    session_base(const session_base&) = delete;
    session_base& operator=(const session_base&) = delete;

    virtual int get_type() const = 0;
    // The call's queue; null without a service or for a corrupted one.
    virtual orvcl::smx::event_queue* get_service_queue() = 0;
    virtual void* get_system_pointer() const = 0;
    virtual bool is_pstn_session() const = 0;
    virtual void start_session() = 0;
    virtual void stop_session() = 0;

    // Appends a copy of the event to the call's queue; false when there is none to take it.
    template <class E>
    bool post(const E& event)
    {
        orvcl::smx::event_queue* queue = get_service_queue();
        if (queue == nullptr)
            return false;
        queue->post(event);
        return true;
    }

    int call_state = 0;
    std::time_t state_time;
    bool connecting = false;
    bool sound_board_active = false;
    bool sound_track_active = false;
};

// Posts a copy of the record of signal `code` at `data`, with its session set to `from`, to the
// queue; codes outside 0 to 13 post nothing.
void post_notification(session_base* from, orvcl::smx::event_queue& queue, int code, const void* data);

// What a call service tells the session over it: its kind and whether it calls a telephone.
// A service provides start() (its start request at the front of its queue), stop() (its stop
// request, waiting for the final state) and get_system().
template <class Service>
struct session_traits;

template <class Service>
class session : public session_base {
public:
    ~session() override
    {
        if (!stopped && service)
            stop_session();
    }

    int get_type() const override { return session_traits<Service>::type; }
    orvcl::smx::event_queue* get_service_queue() override { return service ? get_session_queue(*service) : nullptr; }
    void* get_system_pointer() const override { return service ? &service->get_system() : nullptr; }
    bool is_pstn_session() const override { return service && session_traits<Service>::is_pstn(*service); }
    void start_session() override
    {
        if (usable())
            service->start();
    }
    void stop_session() override
    {
        if (stopped)
            return;
        stopped = true;
        if (!usable())
            return;
        service->stop();
        if (callback_handle != nullptr)
            unregister_session_callback(*service, callback_handle);
        callback_handle = nullptr;
    }

    static void on_event_static(int code, void* data, void* user) { static_cast<session*>(user)->on_event(code, data); }
    void on_event(int code, void* data)
    {
        if (manager_queue != nullptr)
            post_notification(this, *manager_queue, code, data);
    }

    bool stopped = false;
    orvcl::smx::event_queue* manager_queue = nullptr; // not owned
    std::shared_ptr<Service> service;
    tag_service_callback_handle callback_handle = nullptr;

protected:
    bool usable() const { return service && get_session_queue(*service) != nullptr; }

    // Starts the service with this session registered first: the registration goes to the front
    // of the queue after the start request, so it is taken before it.
    void start_registered()
    {
        if (!usable())
            return;
        service->start();
        callback_handle = register_session_callback(*service, &session::on_event_static, this);
    }
};

} // namespace prlsdk
