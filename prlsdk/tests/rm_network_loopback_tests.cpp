// Two RTP and RTCP service pairs, caller and callee, in one process through the C interface:
// from create to report 1 and packets both ways over local UDP on loopback, with and without
// ICE, with the services on threads of their own and pumped by the test. The relay allocation
// of the caller fails (nothing listens on the relay port), so the lists are built without relay.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "orvcl/sys/settings.h"
#include "prlsdk/p2p/P2PCEConfig.h"
#include "prlsdk/rm_network/rm_network.h"
#include "prlsdk/st_rsip_protocol/orvane_extension_helper.h"
#include "prlsdk/tests/p2p_channel_test_support.h"
#include "prlsdk/tests/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"
#include "testing/StunServer.h"

using rm_network_test::Report;
using rm_network_test::Reports;

namespace {

tag_pod_string text(const std::string& s)
{
    return {static_cast<std::uint32_t>(s.size()), s.c_str()};
}

struct Options {
    bool threads;
    bool ice;
};

// One side of the call: its RTP and RTCP services and their reports.
class Side {
public:
    Side(const Options& options, bool callee, std::uint16_t stun_port) : ka_(12, '\0')
    {
        tag_rm_network_create_info info{};
        info.thread_priority = options.threads ? 1 : 0;
        const int ice = options.ice ? 1 : 3;
        info.local_profile = {ice, callee, text(token_), 0};
        info.remote_profile = {ice, !callee, {0, nullptr}, 7};
        info.relay_vip = text(relay_);
        info.relay_port = 443;
        info.stun_vip = text(loopback_);
        info.stun_port = stun_port;
        info.local_ip = text(loopback_);
        info.network_choice = 1;
        info.proxy_password = text(proxy_password_);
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

    bool made() const { return services_[0] != nullptr && services_[1] != nullptr; }
    tag_service_handle service(int i) const { return services_[i]; }
    Reports& reports(int i) { return reports_[i]; }
    void pump()
    {
        for (auto* s : services_)
            rm_network_pump_messages(s);
    }

private:
    std::string token_ = "relay-token-secret";
    std::string proxy_password_ = "proxy-secret";
    std::string relay_ = "relay.test";
    std::string loopback_ = "127.0.0.1";
    std::string ka_;
    tag_service_handle services_[2] = {};
    tag_service_callback_handle callbacks_[2] = {};
    Reports reports_[2];
};

// Passes one side's report 0 to the other side as its remote destination.
void give(const Report& local, tag_service_handle to)
{
    orvane_extension_helper attributes;
    for (const auto& [name, value] : local.attributes)
        attributes.set(value, name, "");
    tag_rm_network_remote_dest_info remote{1, text(local.ip), local.port, attributes.getList()};
    EXPECT_EQ(rm_network_set_remote_dest(to, &remote, 10000), 1);
}

class LoopbackPairs : public ::testing::TestWithParam<Options> {};

TEST_P(LoopbackPairs, ConnectAndCarryPacketsBothWays)
{
    rm_network_test::ScopedNetworkSettings settings({"127.0.0.1"});
    P2PCEConfig::instance(); // the media SDK core creates it before any service
    const int closed = peer_test::freeLoopbackPort(); // nothing listens: the allocation fails
    orvcl::sys::settings("CallService").SetStringValue("CsTurnPortStr", std::to_string(closed).c_str());
    peer_test::TempDir dir;
    peer_test::CoturnServer stun;
    if (GetParam().ice && !stun.start(dir))
        GTEST_SKIP() << "coturn (turnserver) is not installed or did not start";
    channel_test::LogCapture log;
    {
        Side caller(GetParam(), false, static_cast<std::uint16_t>(stun.port));
        Side callee(GetParam(), true, static_cast<std::uint16_t>(stun.port));
        ASSERT_TRUE(caller.made() && callee.made());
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
                ASSERT_TRUE(sides[s]->reports(i).wait(rm_network_local_connection_info, nullptr, pump));
                offers[s][i] = sides[s]->reports(i).all(rm_network_local_connection_info).front();
                EXPECT_EQ(offers[s][i].status, 0);
                EXPECT_NE(offers[s][i].port, 0);
            }
        for (int i = 0; i < 2; ++i) {
            give(offers[1][i], caller.service(i));
            give(offers[0][i], callee.service(i));
        }
        for (auto* side : sides)
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(side->reports(i).wait(
                    rm_network_connection_status, [](const Report& r) { return r.status == 0; }, pump));

        // Packets both ways on both components; a send may find no active path for a moment.
        for (int i = 0; i < 2; ++i) {
            for (int from = 0; from < 2; ++from) {
                const std::string packet = "packet " + std::to_string(i) + " from " + std::to_string(from);
                Reports& receiver = sides[1 - from]->reports(i);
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
