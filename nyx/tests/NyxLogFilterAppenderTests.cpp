#include "nyx/Log/NyxLogFilterAppender.h"

#include <gtest/gtest.h>

#include <ostream>

#include "NyxLogTestSupport.h"
#include "nyx/Errors/NyxException.h"

namespace {

using namespace nyxlogtest;
using Level = NyxLogLevel;
using Lines = std::vector<std::string>;

struct Filtering {
    std::vector<char const*> inclusions;
    std::vector<char const*> exclusions;
    char const* message;
    bool passes;
};
void PrintTo(Filtering const& c, std::ostream* out) { *out << '"' << c.message << '"'; }

class NyxLogFilterAppenderTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        filter->setLayout(new NyxLogSimpleLayout());
        filter->setAppender(behind);
    }
    void log(char const* message, Level level = Level::Info) {
        filter->doAppend(new NyxLogEvent(nullptr, level, str(message)));
    }

    NyxSharedPtr<NyxLogFilterAppender> filter = new NyxLogFilterAppender();
    NyxSharedPtr<RecordingAppender> behind = recorder();
};

class NyxLogFilterPatternTest : public NyxLogFilterAppenderTest,
                                public ::testing::WithParamInterface<Filtering> {};

TEST_P(NyxLogFilterPatternTest, PassesOnlyIncludedAndNotExcludedLines) {
    Filtering const& c = GetParam();
    for (char const* pattern : c.inclusions)
        filter->addInclusionPattern(str(pattern));
    for (char const* pattern : c.exclusions)
        filter->addExclusionPattern(str(pattern));
    log(c.message);
    EXPECT_EQ(behind->lines(), c.passes ? Lines{std::string(c.message) + "\n"} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NyxLogFilterPatternTest,
    ::testing::Values(Filtering{{}, {}, "anything", true},
                      Filtering{{"alpha", "beta"}, {}, "the beta line", true},
                      Filtering{{"alpha", "beta"}, {}, "the alpha line", true},
                      Filtering{{"alpha", "beta"}, {}, "neither", false},
                      Filtering{{"alpha"}, {"secret"}, "alpha with a secret", false},
                      Filtering{{}, {"secret"}, "nothing to hide", true},
                      Filtering{{"Alpha"}, {}, "alpha in lower case", false},
                      Filtering{{""}, {}, "an empty inclusion finds nothing", false},
                      Filtering{{}, {""}, "an empty exclusion excludes nothing", true},
                      Filtering{{"start"}, {}, "start of the line counts", true},
                      Filtering{{}, {"start"}, "start of the line is excluded too", false}));

TEST_F(NyxLogFilterAppenderTest, TheLineArrivesAsTheFilterMadeIt) {
    behind->setLevel(Level::Fatal);
    behind->setLayout(new NyxLogStandardLayout());
    filter->setLevel(Level::Info);
    log("debug is below the filter", Level::Debug);
    log("info passes");
    EXPECT_EQ(behind->lines(), (Lines{"info passes\n"}));
}

// The filter judges the whole line it hands on: blob data after a zero byte is written too.
TEST_F(NyxLogFilterAppenderTest, PatternsAreFoundBeyondAZeroByte) {
    filter->addExclusionPattern(str("password"));
    filter->doAppend(new NyxLogEvent(nullptr, Level::Info, str("login"), "a\0password=x", 12));
    EXPECT_EQ(behind->lines(), Lines{});

    NyxSharedPtr<NyxLogFilterAppender> including = new NyxLogFilterAppender();
    including->setLayout(new NyxLogSimpleLayout());
    including->setAppender(behind);
    including->addInclusionPattern(str("wanted"));
    including->doAppend(new NyxLogEvent(nullptr, Level::Info, str("blob"), "\0wanted", 7));
    EXPECT_EQ(behind->lines(), (Lines{std::string("blob\nBlob Data: \0wanted\n", 24)}));
}

TEST_F(NyxLogFilterAppenderTest, OptionsAddOnePatternEach) {
    filter->setOption(str("INCLUSIONPATTERN"), str("one"));
    filter->setOption(str("inclusionPattern"), str("two"));
    filter->setOption(str("exclusionpattern"), str("three"));
    log("one");
    log("two");
    log("two three");
    log("four");
    EXPECT_EQ(behind->lines(), (Lines{"one\n", "two\n"}));
    EXPECT_THROW(filter->setOption(str("appender"), str("x")), NyxFatalException);
}

TEST_F(NyxLogFilterAppenderTest, WithoutAnAppenderBehindEveryLineIsDropped) {
    filter->setAppender(nullptr);
    log("lost");
    filter->setAppender(behind);
    log("kept");
    EXPECT_EQ(behind->lines(), (Lines{"kept\n"}));
}

TEST_F(NyxLogFilterAppenderTest, CloseReachesTheAppenderBehindButFlushDoesNot) {
    NyxSharedPtr<NyxLogLogger> root = NyxLog::rootLogger();
    root->setLevel(Level::All);
    root->addAppender(filter);
    root->error(str("flushes the logger's appenders"));
    EXPECT_EQ(behind->lines().size(), 1u);
    EXPECT_EQ(behind->flushes(), 0);
    filter->close();
    EXPECT_EQ(behind->closes(), 1);
    log("still handed on after close");
    EXPECT_EQ(behind->lines().size(), 2u);
}

}  // namespace
