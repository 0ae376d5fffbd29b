#pragma once
// One side of a call through the media network service's C interface, for tests and benchmarks
// alike (nothing here needs the test framework): settings of its own with the relay host resolving
// to chosen addresses, a recorder of a service's client reports, and the RTP and RTCP services of
// one stream with a callback registered and started.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "orvcl/pod.h"
#include "orvcl/sys/settings.h"
#include "prlsdk/rm_network/network_config.h"
#include "prlsdk/rm_network/rm_network.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace rm_network_test {

// Settings in a temporary folder named after the caller; the relay host resolves to the given
// addresses.
class NetworkSettings {
public:
    NetworkSettings(const std::string& name, std::vector<std::string> addresses)
    {
        folder_ = std::filesystem::temp_directory_path() / ("rm_network_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        rm_network::network_config::reset();
        rm_network::network_config::set_resolver(
            [addresses](const std::string&) { return std::optional<std::vector<std::string>>(addresses); });
    }
    ~NetworkSettings()
    {
        rm_network::network_config::set_resolver(nullptr);
        rm_network::network_config::reset();
        ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder_);
    }
    NetworkSettings(const NetworkSettings&) = delete;
    NetworkSettings& operator=(const NetworkSettings&) = delete;

    // The relay ports tried, in order ("CsTurnPortStr").
    static void set_relay_ports(const std::string& ports)
    {
        orvcl::sys::settings("CallService").SetStringValue("CsTurnPortStr", ports.c_str());
    }

private:
    std::filesystem::path folder_;
};

// One client report, copied during the callback.
struct Report {
    int code = -1;
    int status = -1; // report 0: status; report 1: code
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

struct SideOptions {
    bool threads = true; // services on threads of their own, or pumped by the caller
    bool ice = false;    // both profiles with checks (gathering local UDP and STUN), or without
    bool callee = false;
    std::string local_ip = "127.0.0.1";
    std::uint16_t stun_port = 0;
    int keep_alive_interval = 25000;
};

// One side of the call: the RTP (0) and RTCP (1) services of one stream, each reporting to its
// own callback and user data.
class CallSide {
public:
    struct Listener {
        tag_service_callback callback;
        void* user;
    };

    CallSide(const SideOptions& options, const Listener (&listeners)[2]) : ka_(12, '\0'), local_ip_(options.local_ip)
    {
        tag_rm_network_create_info info{};
        info.thread_priority = options.threads ? 1 : 0;
        const int ice = options.ice ? 1 : 3;
        info.local_profile = {ice, options.callee, text(token_), 0};
        info.remote_profile = {ice, !options.callee, {0, nullptr}, 7};
        info.relay_vip = text(relay_);
        info.relay_port = 443;
        info.stun_vip = text(local_ip_);
        info.stun_port = options.stun_port;
        info.local_ip = text(local_ip_);
        info.network_choice = 1;
        info.proxy_password = text(proxy_password_);
        info.keep_alive_length = static_cast<int32_t>(ka_.size());
        info.keep_alive_data = ka_.data();
        info.keep_alive_interval = options.keep_alive_interval;
        tag_rm_network_rtp_services* made = rm_network_create_rtp(&info);
        if (made == nullptr)
            return;
        ok_ = made->count == 2;
        services_[0] = made->rtp;
        services_[1] = made->rtcp;
        std::free(made);
        for (int i = 0; i < 2; ++i) {
            callbacks_[i] = rm_network_register_callback(services_[i], listeners[i].callback, listeners[i].user);
            ok_ = ok_ && callbacks_[i] != nullptr;
            rm_network_start(services_[i]);
        }
    }
    ~CallSide() { close(); }
    CallSide(const CallSide&) = delete;
    CallSide& operator=(const CallSide&) = delete;

    // Stops, unregisters and releases both services; false when a step did not answer as it should.
    bool close()
    {
        for (int i = 0; i < 2; ++i) {
            if (services_[i] == nullptr)
                continue;
            ok_ = rm_network_stop(services_[i]) && ok_;
            ok_ = rm_network_unregister_callback(services_[i], callbacks_[i]) == 1 && ok_;
            ok_ = rm_network_release(services_[i]) == 1 && ok_;
            services_[i] = nullptr;
        }
        return ok_;
    }

    // Both services exist and answered their creation as they should.
    bool made() const { return ok_ && services_[0] != nullptr && services_[1] != nullptr; }
    tag_service_handle service(int i) const { return services_[i]; }
    void pump()
    {
        for (auto* s : services_)
            if (s != nullptr)
                rm_network_pump_messages(s);
    }

private:
    static tag_pod_string text(const std::string& s) { return {static_cast<std::uint32_t>(s.size()), s.c_str()}; }

    std::string token_ = "relay-token-secret";
    std::string proxy_password_ = "proxy-secret";
    std::string relay_ = "relay.test";
    std::string ka_;
    std::string local_ip_;
    tag_service_handle services_[2] = {};
    tag_service_callback_handle callbacks_[2] = {};
    bool ok_ = false;
};

// Hands one side's report 0 to a service of the other side as its remote destination; the
// request's result (1).
inline int offer(const Report& local, tag_service_handle to, std::uint32_t timeout_ms)
{
    orvane_extension_helper attributes;
    for (const auto& [name, value] : local.attributes)
        attributes.set(value, name, "");
    tag_rm_network_remote_dest_info remote{
        1, {static_cast<std::uint32_t>(local.ip.size()), local.ip.c_str()}, local.port, attributes.getList()};
    return rm_network_set_remote_dest(to, &remote, timeout_ms);
}

} // namespace rm_network_test
