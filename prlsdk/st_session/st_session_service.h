#pragma once

// The object behind a call session handle: the copy of the create record, the call's system and
// machine on a thread of its own, and the registry through which protocol notifications find
// the call they belong to.
#include "orvcl/sf/service.h"
#include "prlsdk/st_session/st_session_states.h"

#include <mutex>
#include <optional>
#include <vector>

namespace st_session {

struct tag_st_sess_rec {
    tag_service_handle* session_handle;
    void* call_handle;
};

// Every live call session with its call handle.
class st_sess_globals {
public:
    void add_entry(const tag_st_sess_rec& entry);
    // Removes the first entry of that session; false when there is none.
    bool remove_entry(tag_service_handle* session);
    std::optional<tag_st_sess_rec> get_entry(tag_service_handle* session);

private:
    std::mutex lock_;
    std::vector<tag_st_sess_rec> entries_;
};

extern st_sess_globals g_Sessions;

struct create_info {
    explicit create_info(const tag_st_session_create_info& info);

    tag_pod_thread_priority thread_priority;
    int32_t version_major;
    int32_t version_minor;
    tag_service_handle* protocol;
    int32_t direction;
    std::string local_user, local_display_name, remote_user, remote_display_name;
    void* call;
    bool session_timer_refresher;
    uint32_t session_timer_interval;
    tag_service_handle* callstat;
};

class service : public orvcl::sf::basic_service<system, fsm::state_idle> {
public:
    // Throws orvcl::exception when the version is too high or the call gets no handle.
    service(const tag_st_session_create_info& info, protocol_api& api);
    ~service() override;

    const create_info& info() const { return info_; }
    tag_service_handle* session_handle() { return reinterpret_cast<tag_service_handle*>(handle()); }
    // Stops the machine ahead of every queued verb and waits until it has ended.
    bool stop();

    // The live call session service behind a C handle, or null after an error line.
    static service* from(tag_service_handle* handle);

private:
    // Returns once the machine has handled every event queued before the call.
    void settle();

    create_info info_;
};

// Creates a service over the given verbs; null, after the log lines, when that fails.
tag_service_handle* create(const tag_st_session_create_info* info, protocol_api& api);

} // namespace st_session
