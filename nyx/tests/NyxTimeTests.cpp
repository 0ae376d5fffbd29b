#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "nyx/Common/NyxStopWatch.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Common/NyxUUID.h"
#include "nyx/Errors/NyxCommonErrors.h"

namespace {

std::string text(NyxSharedPtr<NyxString> const& string) { return string->toUTF8()->data(); }

}  // namespace

TEST(Time, FractionalSecondsKeepWholeMilliseconds) {
    struct Case {
        double seconds;
        unsigned int expected;
    };
    Case const cases[] = {
        {1.5, NyxTime::secondsToInterval(1u) + NyxTime::millisecondsToInterval(500u)},
        {0.0004, 0},
        {-2.5, NyxTime::millisecondsToInterval(500u)},  // floor -3 clamps to 0 s; the fraction is 0.5
        {1.0004, NyxTime::secondsToInterval(1u)},
        {1e12, NyxTime::secondsToInterval(4294967295u)},
    };
    for (auto const& c : cases)
        EXPECT_EQ(NyxTime::secondsToInterval(c.seconds), c.expected) << c.seconds;
}

TEST(Time, IntervalsAsSecondsText) {
    EXPECT_EQ(text(NyxTime::intervalToString(NyxTime::millisecondsToInterval(2250))), "2.25");
    EXPECT_EQ(text(NyxTime::intervalToString(NyxTime::millisecondsToInterval(1500))), "1.5");
    EXPECT_EQ(text(NyxTime::intervalToString(NyxTime::secondsToInterval(100u))), "100");
}

TEST(Time, ExpandedFieldsInUniversalAndLocalTime) {
    long long const moment = 86400LL * 1000000 + 3723LL * 1000000;  // 1970-01-02 01:02:03 UTC
    PRExplodedTime utc = NyxTime::expandTime(moment, 0);
    EXPECT_EQ(utc.tm_year, 1970);
    EXPECT_EQ(utc.tm_mday, 2);
    EXPECT_EQ(utc.tm_hour, 1);
    EXPECT_EQ(utc.tm_min, 2);
    EXPECT_EQ(utc.tm_sec, 3);
    EXPECT_EQ(utc.tm_params.tp_gmt_offset, 0);
    EXPECT_EQ(NyxTime::collapseTime(utc), moment);
    PRExplodedTime local = NyxTime::expandTime(moment);
    EXPECT_EQ(NyxTime::collapseTime(local), moment);
}

TEST(Time, UUIDsAreFreshTextsAndAFailureLeavesNone) {
    NyxError error;
    std::string first = text(NyxUUID::generate(error));
    std::string second = text(NyxUUID::generate(error));
    ASSERT_EQ(first.size(), 36u);
    for (size_t hyphen : {8u, 13u, 18u, 23u})
        EXPECT_EQ(first[hyphen], '-');
    EXPECT_NE(first, second);
    EXPECT_EQ(error, NyxError());

    NyxError failed(NyxCommonErrors::FND_commonUnknownError);
    EXPECT_FALSE(NyxUUID::generate(failed));
    EXPECT_EQ(failed, NyxError(NyxCommonErrors::FND_commonUnknownError));
}

TEST(StopWatch, KeepsTheLastLapAndAddsARunningOne) {
    NyxStopWatch watch;
    EXPECT_EQ(watch.seconds(), 0.0);
    auto wait = [](std::chrono::milliseconds length) {
        // Waits until the interval clock has moved on by the length.
        unsigned int start = NyxTime::intervalNow();
        while (NyxTime::intervalNow() - start < NyxTime::millisecondsToInterval(unsigned(length.count())))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    watch.start();
    wait(std::chrono::milliseconds(30));
    watch.stop();
    double lap = watch.seconds();
    double const rounding = 1e-9;  // the sums below are of whole milliseconds
    EXPECT_GE(lap, 0.03 - rounding);
    EXPECT_LT(lap, 5.0);
    watch.stop();
    EXPECT_EQ(watch.seconds(), lap);

    watch.start();
    wait(std::chrono::milliseconds(20));
    EXPECT_GE(watch.seconds(), lap + 0.02 - rounding);
    watch.reset();
    EXPECT_EQ(watch.seconds(), 0.0);
}
