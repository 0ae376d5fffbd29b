#pragma once
// What the media network service tests share: a settings folder of their own with the relay
// rotation reset around each test, and a recorder of a service's client reports.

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
#include "prlsdk/rm_network/rm_network_records.h"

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

} // namespace rm_network_test
