#pragma once

// The context of the signalling service's machine: the copy of the create record, the login and
// the registration's working messages, the link's local address, the notification callback,
// the accepted body types, the session-timer values and the call statistics collector.
#include "orvcl/sf/system.h"
#include "platform/resip/Log.h"
#include "platform/resip/SipMessage.h"
#include "prlsdk/st_rsip_protocol/st_protocol_values.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace st_protocol {

class service;

const char* get_service_name();
const char* get_log_context();

class system : public orvcl::sf::system {
public:
    system(orvcl::smx::event_queue& queue, const tag_st_protocol_create_info& info);
    ~system() override;

    // Copies the domain with its terminator when it fits with room to spare; else an empty text.
    void get_server_domain(char* buffer, int size) const;
    void get_call_stats(tag_service_handle* collector, std::string& out) const;
    // Replaces statistic 701 of the service's collector.
    void log_stats(const std::string& text);
    void set_local_ip(const std::string& address);

    // The one notification callback; installing a second fails and keeps the first. Any thread
    // may install it while the service thread reads it.
    bool set_notification_callback(tag_service_callback callback, void* user);
    void notify(int code, void* data);
    bool has_notification_callback();

    login_info login;
    resip::SipMessage challenge;
    resip::SipMessage register_message;
    resip::SipMessage refresh_info;
    std::string local_ip;
    // This end's RFC 5626 instance, the same for every registration of the service.
    const std::string instance_id;
    std::vector<std::string> supported_types;
    st_protocol::service* owner = nullptr;
    const create_info info;
    int32_t session_expires;
    int32_t min_se;
    // The last REGISTER was accepted and not yet undone: incoming calls can be taken.
    bool registered = false;
    // Set by the final state: a later stop does not wait for a final state that was left behind.
    std::atomic<bool> stopped{false};

private:
    std::mutex notification_lock_;
    tag_service_callback notification_callback_ = nullptr;
    void* notification_data_ = nullptr;
};

// Carries the SIP stack's transaction lines into the log; nothing else of the stack is written.
class RsipLogger : public resip::ExternalLogger {
public:
    bool operator()(resip::Log::Level level, const resip::Log::Subsystem& subsystem, const std::string& appName,
                    const char* file, int line, const std::string& message,
                    const std::string& messageWithHeaders) override;

    static RsipLogger* m_sInstance;
};

} // namespace st_protocol
