/*
 * Checks the lines a scoped trace writes: one when it is constructed, one when its scope ends, and
 * a different one when an exception leaves the scope. The traces live in inner blocks, so their
 * destructors have run before the recorded lines are read.
 */
#include "nyx/Log/NyxLogTrace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "NyxLogTestSupport.h"

namespace {

using namespace nyxlogtest;
using Level = NyxLogLevel;
using Lines = std::vector<std::string>;

class NyxLogTraceTest : public LogTest {
protected:
    void SetUp() override {
        // Must come first, since it replaces the registry; a logger fetched earlier would belong
        // to the old one.
        LogTest::SetUp();
        logger = NyxLog::logger(str("trace"));
        logger->setLevel(Level::Debug);
        logger->addAppender(lines);
    }

    NyxSharedPtr<NyxLogLogger> logger;
    NyxSharedPtr<RecordingAppender> lines = recorder();
};

TEST_F(NyxLogTraceTest, LogsEntryAndExitAtItsLevel) {
    { NyxLogTrace trace(logger, str("scope")); }
    EXPECT_EQ(lines->lines(), (Lines{"scope Entry [ ]\n", "scope Exit [ ]\n"}));

    logger->setLevel(Level::Info);
    { NyxLogTrace quiet(logger, str("quiet"), Level::Debug); }
    { NyxLogTrace loud(logger, str("loud"), Level::Info, NyxLogTrace::MemoryUsage); }
    // The Debug trace is below Info and adds nothing; the Info trace adds two lines to the two
    // from before.
    EXPECT_EQ(lines->lines().size(), 4u);
    EXPECT_EQ(lines->lines()[2], "loud Entry [ ]\n");
}

TEST_F(NyxLogTraceTest, TimingGoesInsideTheExitBracket) {
    int const flags = NyxLogTrace::MeasureTime | NyxLogTrace::MemoryUsage;
    { NyxLogTrace trace(logger, str("timed"), Level::Debug, flags); }
    ASSERT_EQ(lines->lines().size(), 2u);
    EXPECT_EQ(lines->lines()[0], "timed Entry [ ]\n");
    std::string const exit = lines->lines()[1];
    std::string const head = "timed Exit [ ET: ", tail = " CT: 0 ]\n";
    // Ensures at least one character between head and tail, so the length computed below cannot
    // wrap round.
    ASSERT_GT(exit.size(), head.size() + tail.size()) << exit;
    EXPECT_EQ(exit.substr(0, head.size()), head);
    EXPECT_EQ(exit.substr(exit.size() - tail.size()), tail);
    std::string const elapsed = exit.substr(head.size(), exit.size() - head.size() - tail.size());
    for (char c : elapsed)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << exit;
}

TEST_F(NyxLogTraceTest, PercentSignsInTheNameArePrintedAsTheyAre) {
    { NyxLogTrace trace(logger, str("100% %s %d")); }
    EXPECT_EQ(lines->lines()[0], "100% %s %d Entry [ ]\n");
}

TEST_F(NyxLogTraceTest, UnwindingIsReportedAtWarnEvenWhenTheLevelIsOff) {
    // The appender's own threshold drops the entry line, which is logged at Debug, and leaves the
    // unwinding report.
    lines->setLevel(Level::Warn);
    auto unwind = [&](Level level) {
        try {
            NyxLogTrace trace(logger, str("failing"), level);
            throw std::runtime_error("boom");
        } catch (std::runtime_error const&) {
        }
    };
    unwind(Level::Debug);
    logger->setLevel(Level::Info);
    unwind(Level::Debug);
    // The second run starts with its level disabled; the report still comes, but without brackets.
    EXPECT_EQ(lines->lines(), (Lines{"failing StackUnwinding [ ]\n", "failing StackUnwinding \n"}));
}

// A scope that begins while another exception is already in flight ends normally.
struct TracesInItsDestructor {
    NyxSharedPtr<NyxLogLogger> logger;
    ~TracesInItsDestructor() { NyxLogTrace trace(logger, str("cleanup")); }
};

TEST_F(NyxLogTraceTest, AScopeInsideUnwindingEndsNormally) {
    try {
        // Destroyed while the exception is in flight. A trace that merely asked whether one is
        // active would mistake its normal end for unwinding.
        TracesInItsDestructor cleanup{logger};
        throw std::runtime_error("boom");
    } catch (std::runtime_error const&) {
    }
    EXPECT_EQ(lines->lines(), (Lines{"cleanup Entry [ ]\n", "cleanup Exit [ ]\n"}));
}

TEST_F(NyxLogTraceTest, EveryCopyLogsItsOwnExit) {
    {
        NyxLogTrace trace(logger, str("copied"));
        // Copying writes no entry line, but both objects are destroyed at the brace: one entry,
        // two exits.
        NyxLogTrace copy(trace);
    }
    EXPECT_EQ(lines->lines(),
              (Lines{"copied Entry [ ]\n", "copied Exit [ ]\n", "copied Exit [ ]\n"}));
}

TEST_F(NyxLogTraceTest, ADefaultTraceLogsNothing) {
    try {
        // Without a logger, even the unwinding report, which ignores the trace's level, must not
        // appear.
        NyxLogTrace trace;
        throw std::runtime_error("boom");
    } catch (std::runtime_error const&) {
    }
    EXPECT_TRUE(lines->lines().empty());
}

}  // namespace
