#pragma once
// What the channel, channel manager and connection handler tests share: a recorder of a channel's
// reports to its manager, and a capture of the process log that tests search for secrets.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvlog/orvlog.h"
#include "prlsdk/p2p/P2PCETypes.h"
#include "prlsdk/tests/p2p_test_support.h"

namespace channel_test {

// The reports of channels to their manager, in arrival order.
class ChannelListener : public IP2PCEChannelCBBase {
public:
    struct Info {
        int id;
        std::optional<P2PCEConnectInfo_> info; // none for a null candidate
        bool ok;
    };

    void onConnected(int id, const bool& ok) override
    {
        std::lock_guard guard(m_lock);
        m_connected.push_back({id, ok});
        m_changed.notify_all();
    }
    void onRecvReady(int) override {}
    void onDataRcvd(int id, const char* data, int length) override
    {
        std::lock_guard guard(m_lock);
        m_data.push_back({id, std::string(data, static_cast<std::size_t>(length))});
        m_changed.notify_all();
    }
    void onInfoDetected(int id, const P2PCEConnectInfo_* info, const bool& ok) override
    {
        std::lock_guard guard(m_lock);
        m_infos.push_back({id, info ? std::optional(*info) : std::nullopt, ok});
        m_changed.notify_all();
    }

    // The n-th (from 0) candidate report, waited for with a bound.
    std::optional<Info> info(std::size_t n = 0)
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, p2p_test::s_bound, [&] { return m_infos.size() > n; }))
            return std::nullopt;
        return m_infos[n];
    }
    std::optional<bool> connected(std::size_t n = 0)
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, p2p_test::s_bound, [&] { return m_connected.size() > n; }))
            return std::nullopt;
        return m_connected[n].second;
    }
    bool waitData(const std::string& bytes)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, p2p_test::s_bound, [&] {
            for (const auto& [id, data] : m_data)
                if (data == bytes)
                    return true;
            return false;
        });
    }
    std::size_t infoCount()
    {
        std::lock_guard guard(m_lock);
        return m_infos.size();
    }
    std::size_t connectedCount()
    {
        std::lock_guard guard(m_lock);
        return m_connected.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Info> m_infos;
    std::vector<std::pair<int, bool>> m_connected;
    std::vector<std::pair<int, std::string>> m_data;
};

// The reports of a peer connection to its owner.
class ConnectionEvents : public IP2PCEConnectionCB {
public:
    struct Status {
        int id;
        int type;
        bool connected;
        bool active;
        bool operator==(const Status&) const = default;
    };

    void onLocalConnectInfo(const int& result, const P2PCEConnectInfoList* list) override
    {
        std::lock_guard guard(m_lock);
        m_gathered.push_back({result, list ? *list : P2PCEConnectInfoList{}});
        m_changed.notify_all();
    }
    void onConnect(const int& result) override
    {
        std::lock_guard guard(m_lock);
        m_connects.push_back(result);
        m_changed.notify_all();
    }
    void onDataRcvd(const char* data, int length) override
    {
        std::lock_guard guard(m_lock);
        m_data.emplace_back(data, static_cast<std::size_t>(length));
        m_changed.notify_all();
    }
    void channelStatus(const int& id, const P2PCEChannelType_& type, bool connected, bool active) override
    {
        std::lock_guard guard(m_lock);
        m_statuses.push_back({id, type, connected, active});
        m_changed.notify_all();
    }

    // The gathering result and list, waited for with a bound.
    std::optional<std::pair<int, P2PCEConnectInfoList>> gathered(std::size_t n = 0)
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, p2p_test::s_bound, [&] { return m_gathered.size() > n; }))
            return std::nullopt;
        return m_gathered[n];
    }
    std::optional<int> connected(std::size_t n = 0)
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, p2p_test::s_bound, [&] { return m_connects.size() > n; }))
            return std::nullopt;
        return m_connects[n];
    }
    bool waitStatus(const Status& wanted)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, p2p_test::s_bound, [&] {
            return std::find(m_statuses.begin(), m_statuses.end(), wanted) != m_statuses.end();
        });
    }
    bool waitData(const std::string& bytes)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, p2p_test::s_bound,
                                  [&] { return std::find(m_data.begin(), m_data.end(), bytes) != m_data.end(); });
    }
    std::vector<Status> statuses()
    {
        std::lock_guard guard(m_lock);
        return m_statuses;
    }
    std::size_t gatherCount()
    {
        std::lock_guard guard(m_lock);
        return m_gathered.size();
    }
    std::size_t connectCount()
    {
        std::lock_guard guard(m_lock);
        return m_connects.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, P2PCEConnectInfoList>> m_gathered;
    std::vector<int> m_connects;
    std::vector<std::string> m_data;
    std::vector<Status> m_statuses;
};

// A local UDP channel description on loopback with check credentials of its own.
inline P2PCEChannel_ loopbackUdp(const std::string& tid, const std::string& password)
{
    P2PCEChannel_ channel;
    channel.channelType = PCT_localUdp;
    channel.localIp = "127.0.0.1";
    channel.authInfo.tid = tid;
    channel.authInfo.password = password;
    return channel;
}

// Sends every log line of the process, at every level, into a folder of its own while it lives.
class LogCapture {
public:
    LogCapture()
    {
        char folder[] = "/tmp/p2p-log-XXXXXX";
        m_folder = ::mkdtemp(folder);
        orvlog_configure((m_folder + "/").c_str(), "p2p", ".log", 1, 1, 64 << 20);
        orvlog_set_global_level(1);
    }
    ~LogCapture()
    {
        orvlog_cleanup();
        std::filesystem::remove_all(m_folder);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far; the log is closed first, so call it once, at the end.
    std::string text()
    {
        orvlog_cleanup();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            std::ostringstream content;
            content << std::ifstream(entry.path()).rdbuf();
            all += content.str();
        }
        return all;
    }
    // Closes the log and checks that none of the secrets is in it, and that it holds something.
    void expectFreeOf(const std::vector<std::string>& secrets)
    {
        const std::string all = text();
        EXPECT_FALSE(all.empty());
        if (testing::Test::HasFailure())
            std::cerr << "log (tail):\n" << all.substr(all.size() > 8000 ? all.size() - 8000 : 0) << '\n';
        for (const auto& secret : secrets)
            EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }

private:
    std::string m_folder;
};

} // namespace channel_test
