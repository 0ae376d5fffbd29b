// Blocking name resolution over the common library's DNS service.

#include <gtest/gtest.h>

#include <algorithm>

#include "prlsdk/rm_network/synch_resolver.h"

TEST(SynchResolver, ResolvesANameWithinItsTimeLimit)
{
    orvnet::dns::synch_resolver resolver("localhost", 5000);
    ASSERT_TRUE(resolver.host_info_);
    EXPECT_FALSE(resolver.error_info_);
    EXPECT_EQ(resolver.host_info_->host_name.empty(), false);
    const auto& addresses = resolver.host_info_->addresses;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

TEST(SynchResolver, ReportsTheServicesErrorForANameThatDoesNotResolve)
{
    for (const char* name : {"no-such-host.invalid", ""}) {
        orvnet::dns::synch_resolver resolver(name, 5000);
        EXPECT_FALSE(resolver.host_info_) << name;
        ASSERT_TRUE(resolver.error_info_) << name;
        EXPECT_EQ(resolver.error_info_->host_name, name);
    }
}

TEST(SynchResolver, GivesUpAtTheTimeLimitAndIgnoresALateAnswer)
{
    orvnet::dns::synch_resolver resolver("localhost", 0);
    // Whatever came within no time at all stays as it was read; nothing changes it afterwards.
    const auto host = resolver.host_info_;
    const auto error = resolver.error_info_;
    resolver.resolver_.reset(); // stops the DNS service, waiting for its end
    EXPECT_EQ(resolver.host_info_, host);
    EXPECT_EQ(resolver.error_info_, error);
}
