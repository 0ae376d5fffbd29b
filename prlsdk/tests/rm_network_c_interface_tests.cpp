// The rm_network C verbs: results, waits and queue ends on a live pumped service, and every verb
// refusing a null or a released handle without touching it; the create functions return null
// instead of letting a failure out.

#include <gtest/gtest.h>

#include <cstdlib>

#include "orvcl/sys/settings.h"
#include "prlsdk/rm_network/rm_network.h"
#include "testing/prlsdk/rm_network_test_support.h"
#include "testing/LoopbackPeer.h"

using rm_network_test::Reports;

namespace {

void ignore(int, void*, void*) {}

// Every verb on a handle that names no live service: refused with its failure value.
void expectRefused(tag_service_handle handle)
{
    const char bytes[] = "x";
    const tag_rm_network_raw_data packet{1, bytes};
    const tag_rm_network_remote_dest_info remote{};
    rm_network_start(handle);
    EXPECT_FALSE(rm_network_stop(handle));
    EXPECT_EQ(rm_network_get_local_connection_info(handle, nullptr, 1000), 0);
    EXPECT_EQ(rm_network_set_remote_dest(handle, &remote, 1000), 0);
    EXPECT_EQ(rm_network_set_connection_mode(handle, rm_network_conn_send_only), 0);
    EXPECT_EQ(rm_network_hold(handle), 0);
    EXPECT_EQ(rm_network_resume(handle), 0);
    EXPECT_EQ(rm_network_send_data(handle, &packet), -1);
    EXPECT_EQ(rm_network_register_callback(handle, &ignore, nullptr), nullptr);
    EXPECT_EQ(rm_network_unregister_callback(handle, nullptr), 0);
    EXPECT_FALSE(rm_network_pump_messages(handle));
    EXPECT_EQ(rm_network_get_queue_handle(handle), 0);
    EXPECT_EQ(rm_network_release(handle), 1);
}

TEST(RmNetworkCInterface, VersionAndCreateFailures)
{
    tag_rm_network_version version{};
    EXPECT_EQ(rm_network_get_version(&version), 1);
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 0);
    EXPECT_EQ(rm_network_get_version(nullptr), 1);
    EXPECT_EQ(rm_network_create(nullptr), nullptr);
    EXPECT_EQ(rm_network_create_mux_rtp(nullptr), nullptr);
    EXPECT_EQ(rm_network_create_rtp(nullptr), nullptr);
    EXPECT_EQ(rm_network_release(nullptr), 1);
}

TEST(RmNetworkCInterface, NullStaleAndForeignHandlesAreRefused)
{
    expectRefused(nullptr);
    tag_rm_network_create_info info{};
    tag_service_handle released = rm_network_create(&info);
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(rm_network_release(released), 1);
    expectRefused(released);
    int not_a_service = 0x34536a1b;
    expectRefused(reinterpret_cast<tag_service_handle>(&not_a_service));
}

TEST(RmNetworkCInterface, VerbsOnALiveService)
{
    rm_network_test::ScopedNetworkSettings settings({"127.0.0.1"});
    const int closed = peer_test::freeLoopbackPort(); // nothing listens: the allocation fails
    rm_network_test::set_relay_ports(std::to_string(closed));
    tag_rm_network_create_info info{};
    info.network_choice = 1;
    info.local_ip = {9, "127.0.0.1"};
    info.relay_vip = {10, "relay.test"};
    info.remote_profile.ice_version = 3;
    tag_rm_network_rtp_services* made = rm_network_create_rtp(&info);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count, 2);
    const tag_service_handle rtp = made->rtp;
    const tag_service_handle rtcp = made->rtcp;
    std::free(made);

    Reports reports;
    const auto callback = rm_network_register_callback(rtp, &Reports::callback, &reports);
    EXPECT_NE(callback, nullptr) << "registration waits, pumping the service";
    EXPECT_NE(rm_network_get_queue_handle(rtp), 0);
    const char bytes[] = "rtp";
    const tag_rm_network_raw_data packet{3, bytes};
    EXPECT_EQ(rm_network_send_data(rtp, &packet), -1) << "no connection handler yet";
    EXPECT_EQ(rm_network_send_data(rtp, nullptr), -1);
    EXPECT_EQ(rm_network_hold(rtp), 1);
    // A connect before the machine is available is dropped: no report follows.
    const tag_rm_network_remote_dest_info remote{1, {9, "127.0.0.1"}, 9000, {0, nullptr}};
    EXPECT_EQ(rm_network_set_remote_dest(rtp, &remote, 1000), 1);
    rm_network_start(rtp);
    rm_network_start(rtcp);
    // The caller's relay allocation on loopback is refused; the peer without ICE and a host
    // without NAT then give one local UDP channel each.
    EXPECT_EQ(rm_network_get_local_connection_info(rtp, &remote, 1000), 1);
    EXPECT_EQ(rm_network_get_local_connection_info(rtcp, &remote, 1000), 1);
    EXPECT_TRUE(reports.wait(rm_network_local_connection_info, nullptr, [&] {
        rm_network_pump_messages(rtp);
        rm_network_pump_messages(rtcp);
    }));
    EXPECT_TRUE(reports.all(rm_network_connection_status).empty());
    EXPECT_EQ(rm_network_resume(rtp), 1);
    EXPECT_TRUE(rm_network_stop(rtp));
    EXPECT_TRUE(rm_network_stop(rtcp));
    EXPECT_EQ(rm_network_hold(rtp), 1) << "final takes mode changes too";
    EXPECT_EQ(rm_network_unregister_callback(rtp, callback), 1);
    EXPECT_EQ(rm_network_release(rtp), 1);
    EXPECT_EQ(rm_network_release(rtcp), 1);
}

} // namespace
