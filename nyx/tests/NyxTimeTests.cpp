#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "nyx/Common/NyxStopWatch.h"
#include "nyx/Common/NyxTime.h"
#include "nyx/Common/NyxUUID.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "orvcl/sys/clock.h"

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

TEST(Time, SecondsBeyondTheLongestIntervalAreClamped) {
    unsigned int const perSecond = NyxTime::secondsToInterval(1u);
    unsigned int const fitting = NyxTime::maxInterval / perSecond;
    struct Case {
        unsigned int got;
        unsigned int expected;
    } const cases[] = {
        {NyxTime::secondsToInterval(fitting), fitting * perSecond},
        {NyxTime::secondsToInterval(fitting + 1), NyxTime::maxInterval},
        {NyxTime::secondsToInterval(4294967295u), NyxTime::maxInterval},
        {NyxTime::secondsToInterval(fitting + 0.999), NyxTime::maxInterval},
        {NyxTime::secondsToInterval(1e12), NyxTime::maxInterval},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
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

TEST(Time, IntervalClockCountsTheInstalledClockInWholeTicksAndWraps) {
    orvcl::sys::scoped_manual_clock clock;
    unsigned int const start = NyxTime::intervalNow();
    clock.advance(std::chrono::microseconds(999));
    EXPECT_EQ(NyxTime::intervalNow(), start);  // a partial tick is not yet a tick
    clock.advance(std::chrono::microseconds(1));
    EXPECT_EQ(NyxTime::intervalNow() - start, NyxTime::millisecondsToInterval(1));

    // Fifty days is past the 32-bit range of ticks; differences stay right across the wrap.
    unsigned int const before = NyxTime::intervalNow();
    clock.advance(std::chrono::hours(50 * 24) + std::chrono::milliseconds(10));
    std::uint64_t const fiftyDays = std::uint64_t{50 * 24 * 3600} * NyxTime::secondsToInterval(1u);
    EXPECT_EQ(NyxTime::intervalNow() - before,
              static_cast<unsigned int>(fiftyDays) + NyxTime::millisecondsToInterval(10));
}

TEST(StopWatch, KeepsTheLastLapAndAddsARunningOne) {
    orvcl::sys::scoped_manual_clock clock;  // reads 0 at the first start: a mark like any other
    NyxStopWatch watch;
    EXPECT_EQ(watch.seconds(), 0.0);
    watch.start();
    clock.advance(std::chrono::milliseconds(30));
    watch.stop();
    EXPECT_EQ(watch.seconds(), 0.03);
    clock.advance(std::chrono::milliseconds(500));
    watch.stop();
    EXPECT_EQ(watch.seconds(), 0.03);

    watch.start();
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_EQ(watch.seconds(), 0.05);
    watch.reset();
    EXPECT_EQ(watch.seconds(), 0.0);
}
