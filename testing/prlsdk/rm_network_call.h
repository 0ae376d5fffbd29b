#pragma once
// One side of a call through the media network service's C interface and the steps that take a
// caller and a callee from their candidates to packets, for tests and benchmarks alike (nothing
// here needs the test framework): settings in the scratch preference home with the relay host
// resolving to chosen addresses, a recorder of a service's client reports, and the RTP and RTCP
// services of one stream with a callback registered and started.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvcl/pod.h"
#include "orvcl/sys/settings.h"
#include "prlsdk/rm_network/network_config.h"
#include "prlsdk/rm_network/rm_network.h"
#include "prlsdk/rm_network/rm_network_records.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"
#include "testing/ScratchHome.h"

namespace rm_network_test {

// Settings in the test's scratch preference home (named after the caller when this makes it); the
// relay host resolves to the given addresses.
class NetworkSettings {
public:
    NetworkSettings(const std::string& name, std::vector<std::string> addresses) : home_("rm_network_" + name)
    {
        rm_network::network_config::reset();
        rm_network::network_config::set_resolver(
            [addresses](const std::string&) { return std::optional<std::vector<std::string>>(addresses); });
    }
    ~NetworkSettings()
    {
        rm_network::network_config::set_resolver(nullptr);
        rm_network::network_config::reset();
    }
    NetworkSettings(const NetworkSettings&) = delete;
    NetworkSettings& operator=(const NetworkSettings&) = delete;

private:
    parlane_test::ScratchHome home_;
};

// The relay ports tried, in order ("CsTurnPortStr").
inline void set_relay_ports(const std::string& ports)
{
    orvcl::sys::settings("CallService").SetStringValue("CsTurnPortStr", ports.c_str());
}

// One client report, copied during the callback.
struct Report {
    int code = -1;
    int status = -1; // report 0: status; report 1: code; report 2: the path's channel
    bool connected = false; // report 2: the path connected
    bool active = false; // report 2: connected and active
    std::string text; // report 0: error; report 1: reason; report 3: the packet
    std::string ip;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The reports of one service; callable from any thread.
class Reports {
public:
    static void callback(int code, void* data, void* user) { static_cast<Reports*>(user)->add(code, data); }

    // Waits (bounded) for a report of the code that matches; pump runs between looks.
    bool wait(int code, const std::function<bool(const Report&)>& match, const std::function<void()>& pump = {},
              std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(lock_);
        for (;;) {
            for (const auto& report : reports_)
                if (report.code == code && (!match || match(report)))
                    return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            if (pump) {
                lock.unlock();
                pump();
                lock.lock();
                changed_.wait_for(lock, std::chrono::milliseconds(2));
            } else {
                changed_.wait_until(lock, until);
            }
        }
    }
    // Waits (bounded) for at least count reports of the code.
    bool wait_count(int code, std::size_t count, const std::function<void()>& pump,
                    std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::size_t seen = 0;
        return wait(
            code, [&](const Report&) { return ++seen >= count; },
            [&] {
                seen = 0;
                pump();
            },
            limit);
    }
    std::vector<Report> all(int code)
    {
        std::lock_guard lock(lock_);
        std::vector<Report> found;
        for (const auto& report : reports_)
            if (report.code == code)
                found.push_back(report);
        return found;
    }

private:
    void add(int code, void* data)
    {
        Report report;
        report.code = code;
        if (code == rm_network_local_connection_info) {
            const auto& info = *static_cast<const tag_rm_network_local_connection_info*>(data);
            report.status = info.status;
            report.text = orvcl::pod::copy(info.error);
            report.ip = orvcl::pod::copy(info.ip);
            report.port = info.port;
            for (int i = 0; i < info.attributes.count; ++i)
                report.attributes.emplace_back(orvcl::pod::copy(info.attributes.items[i].name),
                                               orvcl::pod::copy(info.attributes.items[i].value));
        } else if (code == rm_network_connection_status) {
            const auto& status = *static_cast<const tag_rm_network_connection_status*>(data);
            report.status = status.code;
            report.text = orvcl::pod::copy(status.reason);
        } else if (code == rm_network_channel_status) {
            const auto& path = *static_cast<const tag_rm_network_channel_status*>(data);
            report.status = path.channel;
            report.connected = path.connected;
            report.active = path.connected && path.active;
        } else if (code == rm_network_data_received) {
            const auto& packet = *static_cast<const tag_rm_network_raw_data*>(data);
            report.text.assign(packet.data, static_cast<std::size_t>(packet.length));
        }
        std::lock_guard lock(lock_);
        reports_.push_back(std::move(report));
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

inline tag_pod_string text(const std::string& s)
{
    return {static_cast<std::uint32_t>(s.size()), s.c_str()};
}

inline const std::string s_relay_token = "relay-token-secret";
inline const std::string s_proxy_password = "proxy-secret";

struct SideConfig {
    bool threads = true; // the services run on threads of their own, else the caller pumps them
    bool ice = true;     // both profiles with checks, or without
    int network_choice = 1; // local UDP and STUN
    std::string local_ip = "127.0.0.1";
    std::string stun_host = "127.0.0.1";
    std::uint16_t stun_port = 3478;
    int keep_alive_interval = 25000; // milliseconds; 0 sends none
};

// One side of the call: the RTP (0) and RTCP (1) services of one stream, started, each reporting
// to its own callback and user data.
class CallSide {
public:
    struct Listener {
        tag_service_callback callback;
        void* user;
    };

    CallSide(const SideConfig& config, bool callee, const Listener (&listeners)[2]) : config_(config), ka_(12, '\0')
    {
        tag_rm_network_create_info info{};
        info.thread_priority = config_.threads ? 1 : 0;
        const int ice = config_.ice ? 1 : 3;
        info.local_profile = {ice, callee, text(s_relay_token), 0};
        info.remote_profile = {ice, !callee, {0, nullptr}, 7};
        info.relay_vip = text(relay_);
        info.relay_port = 443;
        info.stun_vip = text(config_.stun_host);
        info.stun_port = config_.stun_port;
        info.local_ip = text(config_.local_ip);
        info.network_choice = config_.network_choice;
        info.proxy_password = text(s_proxy_password);
        info.keep_alive_length = static_cast<int32_t>(ka_.size());
        info.keep_alive_data = ka_.data();
        info.keep_alive_interval = config_.keep_alive_interval;
        tag_rm_network_rtp_services* made = rm_network_create_rtp(&info);
        if (made == nullptr)
            return;
        made_ = made->count == 2;
        services_[0] = made->rtp;
        services_[1] = made->rtcp;
        std::free(made);
        for (int i = 0; i < 2; ++i) {
            callbacks_[i] = rm_network_register_callback(services_[i], listeners[i].callback, listeners[i].user);
            made_ = made_ && callbacks_[i] != nullptr;
            rm_network_start(services_[i]);
        }
    }
    ~CallSide() { close(); }
    CallSide(const CallSide&) = delete;
    CallSide& operator=(const CallSide&) = delete;

    // Stops, unregisters and releases both services; false when a step did not answer as it should.
    bool close()
    {
        bool closed = true;
        for (int i = 0; i < 2; ++i) {
            if (services_[i] == nullptr)
                continue;
            closed = rm_network_stop(services_[i]) && closed;
            closed = rm_network_unregister_callback(services_[i], callbacks_[i]) == 1 && closed;
            closed = rm_network_release(services_[i]) == 1 && closed;
            services_[i] = nullptr;
        }
        return closed;
    }

    // Both services exist and answered their creation as they should.
    bool made() const { return made_ && services_[0] != nullptr && services_[1] != nullptr; }
    tag_service_handle service(int i) const { return services_[i]; }
    void pump()
    {
        for (auto* s : services_)
            if (s != nullptr)
                rm_network_pump_messages(s);
    }

private:
    SideConfig config_;
    std::string relay_ = "relay.test";
    std::string ka_;
    tag_service_handle services_[2] = {};
    tag_service_callback_handle callbacks_[2] = {};
    bool made_ = false;
};

// Asks the service for its candidates and waits (bounded) for its report 0; none when it did not
// come.
inline std::optional<Report> local_offer(tag_service_handle service, Reports& reports,
                                         const std::function<void()>& pump = {})
{
    if (rm_network_get_local_connection_info(service, nullptr, 5000) != 1 ||
        !reports.wait(rm_network_local_connection_info, nullptr, pump))
        return std::nullopt;
    return reports.all(rm_network_local_connection_info).front();
}

// Hands one side's report 0 to a service of the other side as its remote destination; the
// request's result (1).
inline int offer(const Report& local, tag_service_handle to, std::uint32_t timeout_ms)
{
    orvane_extension_helper attributes;
    for (const auto& [name, value] : local.attributes)
        attributes.set(value, name, "");
    tag_rm_network_remote_dest_info remote{1, text(local.ip), local.port, attributes.getList()};
    return rm_network_set_remote_dest(to, &remote, timeout_ms);
}

// Waits (bounded) for the service's report 1 with code 0.
inline bool wait_connected(Reports& reports, const std::function<void()>& pump = {})
{
    return reports.wait(rm_network_connection_status, [](const Report& r) { return r.status == 0; }, pump);
}

// Sends the packet until the receiving service reports it (a send may find no active path for a
// moment); false when it did not arrive within the bound.
inline bool send_until_arrived(tag_service_handle from, Reports& receiver, const std::string& packet,
                               const std::function<void()>& pump = {})
{
    return receiver.wait(
        rm_network_data_received, [&](const Report& r) { return r.text == packet; },
        [&] {
            tag_rm_network_raw_data raw{static_cast<int32_t>(packet.size()), packet.data()};
            rm_network_send_data(from, &raw);
            if (pump)
                pump();
        });
}

} // namespace rm_network_test
