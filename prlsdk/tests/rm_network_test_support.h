#pragma once
// What the media network service tests share: a settings folder of their own with the relay
// rotation reset around each test, a recorder of a service's client reports, and one side of a
// call (its RTP and RTCP services made through the C interface) with the steps that take a
// caller and a callee from their candidates to packets both ways.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "orvcl/pod.h"
#include "prlsdk/rm_network/network_config.h"
#include "prlsdk/rm_network/rm_network.h"
#include "prlsdk/rm_network/rm_network_records.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"

namespace rm_network_test {

// Settings in a temporary folder; the relay host resolves to the given addresses.
class ScopedNetworkSettings {
public:
    explicit ScopedNetworkSettings(std::vector<std::string> addresses = {"192.0.2.9", "192.0.2.10"})
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("rm_network_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        rm_network::network_config::reset();
        rm_network::network_config::set_resolver(
            [addresses](const std::string&) { return std::optional<std::vector<std::string>>(addresses); });
    }
    ~ScopedNetworkSettings()
    {
        rm_network::network_config::set_resolver(nullptr);
        rm_network::network_config::reset();
        ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(folder_);
    }
    ScopedNetworkSettings(const ScopedNetworkSettings&) = delete;
    ScopedNetworkSettings& operator=(const ScopedNetworkSettings&) = delete;

private:
    std::filesystem::path folder_;
};

// One client report, copied during the callback.
struct Report {
    int code = -1;
    int status = -1; // report 0: status; report 1: code; report 2: the path's channel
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
    bool threads = true; // the services run on threads of their own, else the test pumps them
    bool ice = true;
    int network_choice = 1; // local UDP and STUN
    std::string local_ip = "127.0.0.1";
    std::string stun_host = "127.0.0.1";
    std::uint16_t stun_port = 3478;
};

// How both sides of a call run: their services on threads of their own or pumped, with or
// without ICE; the name of a test case.
struct PairMode {
    bool threads;
    bool ice;
};
inline const PairMode s_pair_modes[] = {{true, true}, {false, true}, {true, false}, {false, false}};
inline std::string mode_name(const ::testing::TestParamInfo<PairMode>& info)
{
    return std::string(info.param.threads ? "OwnThreads" : "Pumped") + (info.param.ice ? "Ice" : "NoIce");
}

// One side of the call: its RTP and RTCP services, started, and their reports.
class Side {
public:
    Side(const SideConfig& config, bool callee) : config_(config), ka_(12, '\0')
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
        info.keep_alive_interval = 25000;
        tag_rm_network_rtp_services* made = rm_network_create_rtp(&info);
        if (made == nullptr)
            return;
        EXPECT_EQ(made->count, 2);
        services_[0] = made->rtp;
        services_[1] = made->rtcp;
        std::free(made);
        for (int i = 0; i < 2; ++i) {
            callbacks_[i] = rm_network_register_callback(services_[i], &Reports::callback, &reports_[i]);
            EXPECT_NE(callbacks_[i], nullptr);
            rm_network_start(services_[i]);
        }
    }
    ~Side()
    {
        for (int i = 0; i < 2; ++i) {
            if (services_[i] == nullptr)
                continue;
            EXPECT_TRUE(rm_network_stop(services_[i]));
            EXPECT_EQ(rm_network_unregister_callback(services_[i], callbacks_[i]), 1);
            EXPECT_EQ(rm_network_release(services_[i]), 1);
        }
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    bool made() const { return services_[0] != nullptr && services_[1] != nullptr; }
    tag_service_handle service(int i) const { return services_[i]; }
    Reports& reports(int i) { return reports_[i]; }
    void pump()
    {
        for (auto* s : services_)
            rm_network_pump_messages(s);
    }
    // Asks both components for their candidates and waits for their reports 0.
    std::vector<Report> offers(const std::function<void()>& pump)
    {
        std::vector<Report> found;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(rm_network_get_local_connection_info(services_[i], nullptr, 5000), 1);
        for (int i = 0; i < 2; ++i) {
            if (!reports_[i].wait(rm_network_local_connection_info, nullptr, pump))
                return {};
            found.push_back(reports_[i].all(rm_network_local_connection_info).front());
        }
        return found;
    }

private:
    SideConfig config_;
    std::string relay_ = "relay.test";
    std::string ka_;
    tag_service_handle services_[2] = {};
    tag_service_callback_handle callbacks_[2] = {};
    Reports reports_[2];
};

// Passes one side's report 0 to the other side as its remote destination.
inline void give(const Report& local, tag_service_handle to)
{
    orvane_extension_helper attributes;
    for (const auto& [name, value] : local.attributes)
        attributes.set(value, name, "");
    tag_rm_network_remote_dest_info remote{1, text(local.ip), local.port, attributes.getList()};
    EXPECT_EQ(rm_network_set_remote_dest(to, &remote, 10000), 1);
}

// A caller and a callee in one process: the offers, the connection and packets both ways.
class Call {
public:
    Call(Side& caller, Side& callee) : sides_{&caller, &callee} {}

    void pump()
    {
        for (auto* side : sides_)
            side->pump();
    }
    // Both sides' reports 0 (RTP, RTCP), successful; empty when one did not come.
    bool gather()
    {
        for (int s = 0; s < 2; ++s) {
            offers_[s] = sides_[s]->offers([this] { pump(); });
            if (offers_[s].size() != 2)
                return false;
            for (const auto& offer : offers_[s])
                EXPECT_EQ(offer.status, 0) << offer.text;
        }
        return true;
    }
    const Report& offer(int side, int component) const { return offers_[side][component]; }
    // What no log may hold: the relay token, the proxy password and the check passwords offered.
    std::vector<std::string> secrets() const
    {
        std::vector<std::string> found{s_relay_token, s_proxy_password};
        for (const auto& side : offers_)
            for (const auto& offer : side)
                for (const auto& [name, value] : offer.attributes) {
                    const std::size_t first = value.find(' '), second = value.find(' ', first + 1);
                    const std::size_t third = value.find(' ', second + 1);
                    if (name == "candidate" && third != std::string::npos)
                        found.push_back(value.substr(second + 1, third - second - 1));
                }
        return found;
    }
    // Each side takes the other's offer; true once every component reported 1 with code 0.
    bool connect()
    {
        for (int i = 0; i < 2; ++i) {
            give(offers_[1][i], sides_[0]->service(i));
            give(offers_[0][i], sides_[1]->service(i));
        }
        for (auto* side : sides_)
            for (int i = 0; i < 2; ++i)
                if (!side->reports(i).wait(
                        rm_network_connection_status, [](const Report& r) { return r.status == 0; },
                        [this] { pump(); }))
                    return false;
        return true;
    }
    // Packets both ways on both components; a send may find no active path for a moment, so it
    // is repeated until the packet arrives.
    void carry_packets()
    {
        for (int i = 0; i < 2; ++i) {
            for (int from = 0; from < 2; ++from) {
                const std::string packet = "packet " + std::to_string(i) + " from " + std::to_string(from);
                Reports& receiver = sides_[1 - from]->reports(i);
                const bool arrived = receiver.wait(
                    rm_network_data_received, [&](const Report& r) { return r.text == packet; },
                    [&] {
                        tag_rm_network_raw_data raw{static_cast<int32_t>(packet.size()), packet.data()};
                        rm_network_send_data(sides_[from]->service(i), &raw);
                        pump();
                    });
                EXPECT_TRUE(arrived) << packet;
            }
        }
    }

private:
    Side* sides_[2];
    std::vector<Report> offers_[2];
};

} // namespace rm_network_test
