// A discovery that cannot gather a local candidate (an address gone after a network change, a
// port range used up) tells its owner so, as a failed relay allocation does, instead of ending
// without a word and leaving the call waiting for connection data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "prlsdk/rm_network/rm_network.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"

using rm_network_test::Report;
using rm_network_test::Reports;

namespace {

TEST(RmNetworkDetection, AnUnbindableAddressIsReportedAsAFailure)
{
    const char* const address = "192.0.2.77"; // on no interface of this host
    rm_network_test::ScopedNetworkSettings settings({address});
    rm_network_test::set_relay_ports(std::to_string(peer_test::freeLoopbackPort())); // nothing listens
    tag_rm_network_create_info info{};
    info.network_choice = 1;
    info.local_ip = {uint32_t(std::strlen(address)), address};
    info.relay_vip = {10, "relay.test"};
    info.remote_profile.ice_version = 3;
    tag_rm_network_rtp_services* made = rm_network_create_rtp(&info);
    ASSERT_NE(made, nullptr);
    const tag_service_handle services[] = {made->rtp, made->rtcp};
    std::free(made);
    Reports reports[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(rm_network_register_callback(services[i], &Reports::callback, &reports[i]), nullptr);
        rm_network_start(services[i]);
    }
    const tag_rm_network_remote_dest_info remote{1, {9, "127.0.0.1"}, 9000, {0, nullptr}};
    for (const auto service : services)
        EXPECT_EQ(rm_network_get_local_connection_info(service, &remote, 1000), 1);
    const auto pump = [&] {
        for (const auto service : services)
            rm_network_pump_messages(service);
    };
    for (auto& component : reports) {
        EXPECT_TRUE(component.wait(rm_network_local_connection_info, nullptr, pump, std::chrono::seconds(10)));
        const auto told = component.all(rm_network_local_connection_info);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].status, 1);
        EXPECT_EQ(told[0].text, "Failed to gather a local candidate");
        EXPECT_TRUE(told[0].attributes.empty()) << "and no candidate";
    }
    for (const auto service : services) {
        EXPECT_TRUE(rm_network_stop(service));
        EXPECT_EQ(rm_network_release(service), 1);
    }
}

} // namespace
