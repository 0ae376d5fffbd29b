// The media network service's machine, pumped by the test on the manual clock: gathering over a
// local UDP channel on loopback, then the connect paths as a table of steps (time-out and retry,
// reconnect with a changed list as relay owner and not, unchanged list, hold and resume), stop in
// every state, a failed channel build, and events dropped in final.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "orvcl/sys/clock.h"
#include "prlsdk/rm_network/service.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"

using namespace std::chrono_literals;
using rm_network_test::Report;
using rm_network_test::Reports;

namespace {

tag_pod_string text(const char* s)
{
    return {static_cast<std::uint32_t>(std::strlen(s)), s};
}

class Machine {
public:
    explicit Machine(int ka_interval = 0)
    {
        tag_rm_network_create_info info{};
        info.keep_alive_interval = ka_interval;
        service_ = std::make_unique<rm_network::service>(info);
        service_->set_relay_options(nullptr, 1);
        orvcl::sf::register_callback(*service_, &Reports::callback, &reports_);
    }
    rm_network::service& service() { return *service_; }
    rm_network::system& system() { return service_->get_system(); }
    Reports& reports() { return reports_; }
    void pump() { service_->pump_messages(); }

    // start, build_channel and a channel list of one local UDP channel: report 0. Gathering
    // runs on the interval clock: a manual one is moved on while the test waits.
    bool to_available(orvcl::sys::scoped_manual_clock* clock = nullptr)
    {
        service_->start();
        service_->start_detection(nullptr, 2000);
        P2PCEChannel_ local;
        local.channelType = PCT_localUdp;
        local.localIp = "127.0.0.1";
        local.host = "127.0.0.1";
        service_->on_build_channel_success({local});
        return reports_.wait(rm_network_local_connection_info, nullptr, [this, clock] {
            if (clock)
                clock->advance(10ms);
            pump();
        });
    }
    // Connects to one ICE candidate that never answers.
    void connect(std::uint16_t port, unsigned timeout_ms)
    {
        const std::string line = "0A1B2C3D 1 password UDP 1 127.0.0.1 " + std::to_string(port) + " channel-type 1";
        orvane_extension_helper attributes;
        attributes.set(line, "candidate", "");
        tag_rm_network_remote_dest_info remote{7, text("127.0.0.1"), port, attributes.getList()};
        service_->set_remote_dest(remote, timeout_ms);
        pump();
    }
    std::vector<std::pair<int, std::string>> statuses()
    {
        pump();
        std::vector<std::pair<int, std::string>> all;
        for (const auto& r : reports_.all(rm_network_connection_status))
            all.emplace_back(r.status, r.text);
        return all;
    }
    // Waits for the count of connection reports; a manual clock is moved on meanwhile.
    bool wait_statuses(std::size_t count, orvcl::sys::scoped_manual_clock* clock = nullptr)
    {
        return reports_.wait_count(
            rm_network_connection_status, count,
            [this, clock] {
                if (clock)
                    clock->advance(100ms);
                pump();
            },
            10s);
    }

private:
    std::unique_ptr<rm_network::service> service_;
    Reports reports_;
};

using Statuses = std::vector<std::pair<int, std::string>>;

// One step of a connect path.
struct Step {
    enum Kind { connect_a, connect_b, connect_a_timed, ok, fail, advance, owner } kind;
};

TEST(RmNetworkMachine, ConnectPaths)
{
    struct Case {
        const char* name;
        std::vector<Step::Kind> steps;
        Statuses expected;
    };
    using S = Step;
    const Case cases[] = {
        {"time-out, then a retry with the same list times out again",
         {S::connect_a_timed, S::advance, S::connect_a_timed, S::advance},
         {{2, "TIMEOUT"}, {2, "TIMEOUT"}}},
        {"connected, then the same list again: connected at once", {S::connect_a, S::ok, S::connect_a},
         {{0, ""}, {0, ""}}},
        {"changed list without the relay: refused", {S::connect_a, S::ok, S::connect_b},
         {{0, ""}, {1, "Cant re-connect. Not the relay owner"}}},
        {"changed list as relay owner: connects again", {S::owner, S::connect_a, S::ok, S::connect_b, S::ok},
         {{0, ""}, {0, ""}}},
        {"failure, then a new connect", {S::connect_a, S::fail, S::connect_b, S::ok}, {{1, "UNKNOWN"}, {0, ""}}},
        {"connect_ok before any connect is dropped", {S::ok, S::connect_a, S::ok}, {{0, ""}}},
    };
    rm_network_test::ScopedNetworkSettings settings;
    const auto port_a = static_cast<std::uint16_t>(peer_test::freeLoopbackPort());
    const auto port_b = static_cast<std::uint16_t>(port_a + 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvcl::sys::scoped_manual_clock clock;
        Machine m;
        ASSERT_TRUE(m.to_available(&clock));
        std::size_t expected_so_far = 0;
        for (const auto step : c.steps) {
            switch (step) {
            case S::connect_a: m.connect(port_a, 500); break; // whole seconds: 0, no limit
            case S::connect_b: m.connect(port_b, 500); break;
            case S::connect_a_timed: m.connect(port_a, 2000); break;
            case S::ok: m.service().get_queue().post(rm_network::fsm::event::connect_ok()); break;
            case S::fail: m.service().get_queue().post(rm_network::fsm::event::connect_fail("UNKNOWN", 1)); break;
            case S::owner: m.system().relay_owner = true; break;
            case S::advance:
                ++expected_so_far;
                EXPECT_TRUE(m.wait_statuses(expected_so_far, &clock));
                break;
            }
            m.pump();
        }
        EXPECT_EQ(m.statuses(), c.expected);
        EXPECT_TRUE(m.service().stop());
    }
}

TEST(RmNetworkMachine, ConnectionModeTakenInEveryState)
{
    rm_network_test::ScopedNetworkSettings settings;
    Machine m;
    EXPECT_EQ(m.service().hold(), 1); // start
    EXPECT_EQ(m.system().conn_mode_, rm_network_conn_inactive);
    ASSERT_TRUE(m.to_available());
    EXPECT_EQ(m.service().resume(), 1);
    EXPECT_EQ(m.system().conn_mode_, rm_network_conn_send_receive);
    EXPECT_EQ(m.service().set_connection_mode(rm_network_conn_receive_only), 1);
    EXPECT_EQ(m.system().conn_mode_, rm_network_conn_receive_only);
    EXPECT_TRUE(m.service().stop());
    EXPECT_EQ(m.service().hold(), 1); // final
    EXPECT_EQ(m.system().conn_mode_, rm_network_conn_inactive);
}

TEST(RmNetworkMachine, StopInEveryState)
{
    rm_network_test::ScopedNetworkSettings settings;
    struct Case {
        const char* name;
        int steps; // 0 start, 1 ready, 2 building, 3 available, 4 connected
    };
    for (int steps = 0; steps <= 4; ++steps) {
        SCOPED_TRACE(steps);
        Machine m;
        m.pump();
        if (steps >= 1)
            m.service().start();
        if (steps >= 2)
            m.service().start_detection(nullptr, 1000);
        m.pump();
        if (steps >= 3) {
            ASSERT_TRUE(m.to_available());
        }
        if (steps >= 4) {
            m.connect(9, 500);
            m.service().get_queue().post(rm_network::fsm::event::connect_ok());
            ASSERT_TRUE(m.wait_statuses(1));
        }
        EXPECT_TRUE(m.service().stop());
        EXPECT_TRUE(m.service().stop()) << "a second stop enters final again";
        // Final drops what it cannot take: no report follows.
        m.connect(9, 500);
        m.service().get_queue().post(rm_network::fsm::event::connect_fail("UNKNOWN", 1));
        m.service().get_queue().post(rm_network::fsm::event::connect_ok());
        m.pump();
        EXPECT_EQ(m.statuses().size(), steps >= 4 ? 1u : 0u);
    }
}

TEST(RmNetworkMachine, FailedChannelBuildReportsAndEnds)
{
    rm_network_test::ScopedNetworkSettings settings;
    Machine m;
    m.service().start();
    m.service().start_detection(nullptr, 1000);
    m.connect(9, 500); // dropped while building
    m.service().on_build_channel_fail(1, "timeout");
    m.pump();
    const auto reports = m.reports().all(rm_network_local_connection_info);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, 1);
    EXPECT_EQ(reports[0].text, "Failed to allocate relay");
    EXPECT_EQ(reports[0].ip, "");
    EXPECT_EQ(reports[0].port, 0);
    EXPECT_TRUE(reports[0].attributes.empty());
    EXPECT_TRUE(m.statuses().empty());
    EXPECT_TRUE(m.service().wait_final(&m.system(), 0));
}

TEST(RmNetworkMachine, SendBeforeTheHandlerExists)
{
    rm_network_test::ScopedNetworkSettings settings;
    Machine m;
    const char bytes[] = "rtp";
    const tag_rm_network_raw_data packet{3, bytes};
    EXPECT_EQ(m.service().send_data(packet), -1);
    ASSERT_TRUE(m.to_available());
    EXPECT_EQ(m.service().send_data(packet), 0) << "a handler without an active path sends nothing";
}

// Sends go straight to the handler from the client's thread while the machine publishes it and,
// on stop, closes it: each send holds its own share, so none finds a handler half made or gone.
TEST(RmNetworkMachine, SendingWhileTheMachinePublishesAndClosesTheHandler)
{
    rm_network_test::ScopedNetworkSettings settings;
    Machine m;
    const char bytes[] = "rtp";
    const tag_rm_network_raw_data packet{3, bytes};
    std::atomic<bool> stopped{false};
    std::atomic<int> sends{0}, unexpected{0};
    std::thread sender([&] {
        while (!stopped) {
            const int result = m.service().send_data(packet);
            if (result != -1 && result != 0)
                ++unexpected;
            ++sends;
        }
    });
    EXPECT_TRUE(m.to_available());
    EXPECT_TRUE(m.service().stop());
    const int before = sends;
    while (sends < before + 10)
        std::this_thread::yield();
    stopped = true;
    sender.join();
    EXPECT_EQ(unexpected, 0);
}

} // namespace
