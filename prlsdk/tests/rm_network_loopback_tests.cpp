// Two RTP and RTCP service pairs, caller and callee, in one process through the C interface:
// from create to report 1 and packets both ways over local UDP on loopback, with and without
// ICE, with the services on threads of their own and pumped by the test. The relay allocation
// of the caller fails (nothing listens on the relay port), so the lists are built without relay.

#include <gtest/gtest.h>

#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "prlsdk/tests/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

using rm_network_test::CallSide;
using rm_network_test::Report;
using rm_network_test::Reports;

namespace {

struct Options {
    bool threads;
    bool ice;
};

// One side of the call and the reports of its two services.
struct Side {
    Side(const Options& options, bool callee, std::uint16_t stun_port)
        : call({options.threads, options.ice, callee, "127.0.0.1", stun_port},
               {{&Reports::callback, &reports[0]}, {&Reports::callback, &reports[1]}})
    {
    }
    tag_service_handle service(int i) const { return call.service(i); }
    void pump() { call.pump(); }

    Reports reports[2];
    CallSide call;
};

class LoopbackPairs : public ::testing::TestWithParam<Options> {};

TEST_P(LoopbackPairs, ConnectAndCarryPacketsBothWays)
{
    rm_network_test::ScopedNetworkSettings settings({"127.0.0.1"});
    P2PCEConfig::instance(); // the media SDK core creates it before any service
    const int closed = peer_test::freeLoopbackPort(); // nothing listens: the allocation fails
    rm_network_test::NetworkSettings::set_relay_ports(std::to_string(closed));
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    if (GetParam().ice && !stun.start(dir))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    channel_test::LogCapture log;
    {
        Side caller(GetParam(), false, static_cast<std::uint16_t>(stun.port));
        Side callee(GetParam(), true, static_cast<std::uint16_t>(stun.port));
        ASSERT_TRUE(caller.call.made() && callee.call.made());
        const auto pump = [&] {
            caller.pump();
            callee.pump();
        };
        Side* sides[] = {&caller, &callee};
        for (auto* side : sides)
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(rm_network_get_local_connection_info(side->service(i), nullptr, 5000), 1);
        Report offers[2][2];
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(testing::Message() << "side " << s << " component " << i);
                ASSERT_TRUE(sides[s]->reports[i].wait(rm_network_local_connection_info, nullptr, pump));
                offers[s][i] = sides[s]->reports[i].all(rm_network_local_connection_info).front();
                EXPECT_EQ(offers[s][i].status, 0);
                EXPECT_NE(offers[s][i].port, 0);
            }
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rm_network_test::offer(offers[1][i], caller.service(i), 10000), 1);
            EXPECT_EQ(rm_network_test::offer(offers[0][i], callee.service(i), 10000), 1);
        }
        for (auto* side : sides)
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(side->reports[i].wait(
                    rm_network_connection_status, [](const Report& r) { return r.status == 0; }, pump));

        // Packets both ways on both components; a send may find no active path for a moment.
        for (int i = 0; i < 2; ++i) {
            for (int from = 0; from < 2; ++from) {
                const std::string packet = "packet " + std::to_string(i) + " from " + std::to_string(from);
                Reports& receiver = sides[1 - from]->reports[i];
                const bool arrived = receiver.wait(
                    rm_network_data_received,
                    [&](const Report& r) { return r.text == packet; },
                    [&] {
                        tag_rm_network_raw_data raw{static_cast<int32_t>(packet.size()), packet.data()};
                        rm_network_send_data(sides[from]->service(i), &raw);
                        pump();
                    });
                EXPECT_TRUE(arrived) << packet;
            }
        }
        EXPECT_EQ(rm_network_hold(caller.service(0)), 1);
        EXPECT_EQ(rm_network_resume(caller.service(0)), 1);
        EXPECT_TRUE(caller.call.close());
        EXPECT_TRUE(callee.call.close());
    }
    log.expectFreeOf({"relay-token-secret", "proxy-secret"});
}

INSTANTIATE_TEST_SUITE_P(Modes, LoopbackPairs,
                         ::testing::Values(Options{true, false}, Options{false, false}, Options{true, true},
                                           Options{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.threads ? "OwnThreads" : "Pumped") +
                                    (info.param.ice ? "Ice" : "NoIce");
                         });

} // namespace
