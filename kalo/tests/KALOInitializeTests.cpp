#include "kalo/Core/KALOInitialize.h"
#include "kalo/Core/KALOMessage.h"
#include "platform/NyxSSL/NyxSSLLib.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each check runs in a fresh process of its own: the libraries start and stop once per process.
template <class Check>
void inFreshProcess(Check check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            check();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KALOInitialize, CountedStartAndStop)
{
    inFreshProcess([] {
        KALOCleanup();  // without a start: nothing happens
        EXPECT_EQ(KALOStartupCount(), 0);
        EXPECT_EQ(NyxSSLLib::clientContext(), nullptr);

        KALOInitialize(100, 17);
        EXPECT_NE(NyxSSLLib::clientContext(), nullptr);
        KALOInitialize(5, 18);  // only counts
        EXPECT_EQ(KALOMessage().header.vendorId, 100);
        EXPECT_EQ(KALOMessage().header.version, 17);

        KALOCleanup();
        EXPECT_EQ(KALOStartupCount(), 1);
        EXPECT_NE(NyxSSLLib::clientContext(), nullptr);
        KALOCleanup();
        EXPECT_EQ(KALOStartupCount(), 0);
        EXPECT_EQ(NyxSSLLib::clientContext(), nullptr);
        EXPECT_EQ(KALOMessage().header.version, 17);
    });
}

}  // namespace
