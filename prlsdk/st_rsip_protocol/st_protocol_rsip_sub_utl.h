#pragma once

// Event subscriptions on the service thread: builds and sends SUBSCRIBE, refreshes it inside its
// dialog before it expires, answers every NOTIFY and reports codes 8 to 11. A subscription is
// known to its client by an opaque id from this utility's table; an id that is not (or no longer)
// in the table is refused.
#include "prlsdk/st_rsip_protocol/st_protocol_rsip_runloop.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class st_protocol_rsip_sub_utl : public virtual st_protocol_rsip_runloop_cb {
public:
    st_protocol_rsip_sub_utl(st_protocol_rsip_runloop& runloop, st_protocol::service& service);
    ~st_protocol_rsip_sub_utl() override;

    // Builds the subscription without sending it; out receives its id, or null.
    void create(tag_service_handle* handle, const st_protocol::subscribe_params& params, void** out);
    // Sends the subscription's SUBSCRIBE.
    bool subscribe(tag_service_handle* handle, void* subscription);
    // Ends the subscription here (NOTIFYs are answered 481 from now on) and reports code 11.
    bool unsubscribe(tag_service_handle* handle, void* subscription);
    // Forgets the subscription: its id is refused from now on.
    bool destroy(tag_service_handle* handle, void* subscription);
    // The in-dialog refresh that the subscription's timer asks for.
    void refresh(void* subscription);

    void process_cb(resip::SipMessage* message, orvcl::sf::service* service) override;

    static std::unique_ptr<resip::SipMessage> create_subscribe_message(const st_protocol::login_info& login,
                                                                       const st_protocol::subscribe_params& params);
    // When the refresh goes out after a 2xx granted that many seconds: at half the time, the grant
    // bounded to one day, at least one second later.
    static int64_t refresh_delay_ms(uint64_t granted_seconds);

private:
    struct record {
        tag_service_handle* handle = nullptr;
        resip::SipMessage request; // the last SUBSCRIBE sent (or to send)
        bool active = false;       // its Call-ID is matched against received messages
        bool dialog = false;       // a 2xx made the dialog: refreshes carry its To tag
        std::unique_ptr<st_protocol::posted_timer> timer;
    };

    record* find(const char* function, void* subscription);
    record* find_by_call_id(const resip::SipMessage& message, void*& id);
    void on_response(void* id, record& subscription, const resip::SipMessage& response);
    void on_notify(void* id, const record* subscription, const resip::SipMessage& request);
    void send(record& subscription);
    void report(int code, void* data);

    std::map<std::uintptr_t, record> records_;
    std::map<std::string, std::uintptr_t> call_ids_;
    std::uintptr_t next_id_ = 1;
    st_protocol_rsip_runloop& runloop_;
    st_protocol::service& service_;
};
