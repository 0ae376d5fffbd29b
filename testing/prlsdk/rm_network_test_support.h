#pragma once
// What the media network service tests share, on top of the call in rm_network_call.h: a settings
// home named after the running test with the relay rotation reset around it, one side of a call
// that records its services' reports, and the steps that take a caller and a callee from their
// candidates to packets both ways, checked as they go.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/prlsdk/rm_network_call.h"

namespace rm_network_test {

// Settings in the scratch preference home of the running test; the relay host resolves to the given
// addresses.
class ScopedNetworkSettings : public NetworkSettings {
public:
    explicit ScopedNetworkSettings(std::vector<std::string> addresses = {"192.0.2.9", "192.0.2.10"})
        : NetworkSettings(::testing::UnitTest::GetInstance()->current_test_info()->name(), std::move(addresses))
    {
    }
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

// One side of the call whose RTP and RTCP services record their reports; closing them must
// answer as it should.
class Side {
public:
    Side(const SideConfig& config, bool callee)
        : call_(config, callee, {{&Reports::callback, &reports_[0]}, {&Reports::callback, &reports_[1]}})
    {
    }
    ~Side()
    {
        if (made()) {
            EXPECT_TRUE(call_.close());
        }
    }

    bool made() const { return call_.made(); }
    tag_service_handle service(int i) const { return call_.service(i); }
    Reports& reports(int i) { return reports_[i]; }
    void pump() { call_.pump(); }
    // Asks both components for their candidates and waits for their reports 0; empty when one
    // did not come.
    std::vector<Report> offers(const std::function<void()>& pump)
    {
        std::vector<Report> found;
        for (int i = 0; i < 2; ++i) {
            const auto offer = local_offer(service(i), reports_[i], pump);
            if (!offer)
                return {};
            found.push_back(*offer);
        }
        return found;
    }

private:
    Reports reports_[2];
    CallSide call_;
};

// True when a report 2 showed the component's path connected and active over one of the channels.
inline bool active_over(Reports& reports, std::initializer_list<int> channels)
{
    return reports.wait(rm_network_channel_status, [&](const Report& r) {
        return r.active && std::find(channels.begin(), channels.end(), r.status) != channels.end();
    });
}

// Passes one side's report 0 to the other side as its remote destination.
inline void give(const Report& local, tag_service_handle to)
{
    EXPECT_EQ(offer(local, to, 10000), 1);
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
    // Both sides' reports 0 (RTP, RTCP), successful; false when one did not come.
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
                if (!wait_connected(side->reports(i), [this] { pump(); }))
                    return false;
        return true;
    }
    // Packets both ways on both components.
    void carry_packets()
    {
        for (int i = 0; i < 2; ++i)
            for (int from = 0; from < 2; ++from) {
                const std::string packet = "packet " + std::to_string(i) + " from " + std::to_string(from);
                EXPECT_TRUE(send_until_arrived(sides_[from]->service(i), sides_[1 - from]->reports(i), packet,
                                               [this] { pump(); }))
                    << packet;
            }
    }

private:
    Side* sides_[2];
    std::vector<Report> offers_[2];
};

} // namespace rm_network_test
