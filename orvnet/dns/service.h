#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <prerror.h>

#include "orvcl/sf/service.h"
#include "orvcl/sf/state.h"
#include "orvcl/sf/system.h"
#include "orvcl/sys/thread.h"
#include "orvnet/dns/orvnet_dns.h"

namespace orvnet::dns {

constexpr int version_major = 1;
constexpr int version_minor = 0;

const char* get_service_name();
const char* get_log_context();

// The result of a lookup and the C record built over it for the callback.
struct host_info {
    std::string host_name;
    std::vector<std::string> addresses;
    std::vector<std::string> aliases;

    tag_orvnet_dns_host record();

private:
    std::vector<tag_pod_string> address_view_;
    std::vector<tag_pod_string> alias_view_;
};

struct error_info {
    std::string host_name;
    tag_orvnet_dns_error_code code = orvnet_dns_error_other;

    tag_orvnet_dns_error record() const;
};

// 1 for a failed directory lookup, 0 for anything else.
tag_orvnet_dns_error_code map_errors(PRErrorCode error);

namespace fsm::event {

struct start {
    static constexpr int id = 2;
    static constexpr const char* name = "start";
};

struct resolution_completed {
    static constexpr int id = 3;
    static constexpr const char* name = "resolution_completed";

    enum kind_type { resolved = 0, failed = 1 };
    int kind = resolved;
    std::shared_ptr<error_info> error;
    std::shared_ptr<host_info> host;
};

struct stop {
    static constexpr int id = 4;
    static constexpr const char* name = "stop";

    std::shared_ptr<orvcl::sf::complete_event> completion;
};

} // namespace fsm::event

// The machine's context: the name to resolve and the thread that resolves it.
class system : public orvcl::sf::light_system {
public:
    system(orvcl::smx::event_queue& queue, const tag_orvnet_dns_create_info& info);

    // Starts the blocking lookup on a thread of its own, which posts resolution_completed.
    void start_lookup();
    // Waits for the lookup thread's end and sets the completion event.
    void finish_lookup();
    bool lookup_running() const { return lookup_running_.load(std::memory_order_acquire); }
    orvcl::sys::event& completion() { return completed_; }
    // The create info's numbers, kept as given.
    int required_version() const { return required_version_; }
    int reserved() const { return reserved_; }

private:
    void lookup();

    std::string host_name_;
    tag_pod_thread_priority priority_;
    int required_version_;
    int reserved_;
    std::shared_ptr<orvcl::sys::thread_functor> lookup_thread_;
    std::atomic<bool> lookup_running_{false};
    orvcl::sys::event completed_{false, "resolution"};
};

namespace fsm {

class final;

class resolve : public orvcl::sf::state<system> {
    using base = orvcl::sf::state<system>;

public:
    using reactions = base::reactions::add<event::resolution_completed>;
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::stop, final>>;
    using base::on_event;

    resolve(system& owner, const event::start& trigger);
    void on_event(system& owner, const event::resolution_completed& result);
};

class start : public orvcl::sf::state<system> {
public:
    using transitions = orvcl::smx::transitions<orvcl::smx::transition<event::start, resolve>>;

    explicit start(system& owner);
};

class final : public orvcl::sf::state<system> {
    using base = orvcl::sf::state<system>;

public:
    using reactions = base::reactions::add<event::resolution_completed>;
    using base::on_event;

    final(system& owner, const event::stop& request);
    void on_event(system& owner, const event::resolution_completed& result);
};

} // namespace fsm

class service : public orvcl::sf::basic_service<system, fsm::start> {
public:
    explicit service(const tag_orvnet_dns_create_info& info);
};

} // namespace orvnet::dns
