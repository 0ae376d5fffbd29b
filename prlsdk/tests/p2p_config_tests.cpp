// The configuration's port counter and channel lists.

#include <gtest/gtest.h>

#include "prlsdk/p2p/P2PCEConfig.h"

TEST(P2PConfig, HandsOutPortsAndStartsOverAt8000)
{
    struct Case {
        std::uint16_t counter;
        unsigned count;
        bool even;
        std::uint16_t result;
        std::uint16_t next; // what a following single port gets
    };
    const Case cases[] = {
        {8000, 2, true, 8002, 8004},   {8001, 2, true, 8002, 8004}, {8001, 2, false, 8001, 8003},
        {65535, 1, false, 65535, 8000}, {65534, 2, false, 65534, 8000}, {65534, 2, true, 8000, 8002},
        {65535, 2, false, 8000, 8002}, {0, 1, false, 8000, 8001},    {1023, 2, true, 8000, 8002},
    };
    P2PCEConfig config;
    for (const auto& c : cases) {
        config.setDefaultInfo(c.counter);
        EXPECT_EQ(config.getPorts(c.count, c.even), c.result) << c.counter << " " << c.count << " " << c.even;
        EXPECT_EQ(config.getCurrentPort(), c.next) << c.counter;
    }
}

TEST(P2PConfig, StartsItsCounterInItsRange)
{
    for (int i = 0; i < 20; ++i) {
        P2PCEConfig config;
        const auto port = config.getCurrentPort();
        EXPECT_GE(port, 8000);
        EXPECT_LE(port, 23999);
    }
}

TEST(P2PConfig, BuildsTheChannelListsOfEachNetworkChoice)
{
    P2PCEConfig config;
    config.setDefaultInfo(9000, "stun.example", "relay.example", 443, 3479);
    P2PString localIp;
    config.getLocalIp(localIp);
    EXPECT_FALSE(localIp.empty());

    EXPECT_TRUE(config.buildChannelList(3).empty());
    EXPECT_TRUE(config.buildChannelList(-1).empty());

    const auto relayOnly = config.buildChannelList(0);
    ASSERT_EQ(relayOnly.size(), 1u);
    EXPECT_EQ(relayOnly[0].channelType, PCT_RelayTcp);
    EXPECT_EQ(relayOnly[0].host, "relay.example");
    EXPECT_EQ(relayOnly[0].port, 80); // the shorter forms always take port 80
    EXPECT_EQ(relayOnly[0].relayInfo, RRT_AllocateAndOpen);
    EXPECT_EQ(relayOnly[0].authInfo.relayToken, "");

    const auto all = config.buildChannelList(2, false, "token-1", nullptr, 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].channelType, PCT_localUdp);
    EXPECT_EQ(all[0].host, localIp);
    EXPECT_EQ(all[0].port, 0);
    EXPECT_EQ(all[0].relayInfo, RRT_Allocate);
    EXPECT_EQ(all[1].channelType, PCT_Stun);
    EXPECT_EQ(all[1].host, "stun.example");
    EXPECT_EQ(all[1].port, 3479);
    EXPECT_EQ(all[1].relayInfo, RRT_Allocate);
    EXPECT_EQ(all[2].host, "relay.example");
    EXPECT_EQ(all[2].port, 443);
    EXPECT_EQ(all[2].relayInfo, RRT_None);
    EXPECT_EQ(all[2].authInfo.relayToken, "token-1");
    for (const auto& entry : all) {
        EXPECT_EQ(entry.localPort, 0);
        EXPECT_TRUE(entry.localIp.empty());
        EXPECT_TRUE(entry.authInfo.tid.empty() && entry.authInfo.password.empty());
        EXPECT_EQ(entry.proxyInfo.proxyType, PPT_None);
        EXPECT_EQ(entry.socketInfo.sendBufferSize, 4096u);
        EXPECT_FALSE(entry.socketInfo.delay);
    }

    const auto noRelay = config.buildChannelList(1, true, "t", "other.relay", 8443);
    ASSERT_EQ(noRelay.size(), 2u);
    EXPECT_EQ(noRelay[1].channelType, PCT_Stun);
    const auto explicitRelay = config.buildChannelList(0, true, "t", "other.relay", 8443);
    EXPECT_EQ(explicitRelay[0].host, "other.relay");
    EXPECT_EQ(explicitRelay[0].port, 8443);
}

TEST(P2PConfig, TheInstanceLivesUntilItsLastShareIsGone)
{
    auto first = P2PCEConfig::instance();
    EXPECT_EQ(P2PCEConfig::instance(), first);
    P2PCEConfig::P2PCEChutdown();
    EXPECT_EQ(first.use_count(), 1);
    auto second = P2PCEConfig::instance();
    EXPECT_NE(second, first);
    P2PCEConfig::P2PCEChutdown();
}
