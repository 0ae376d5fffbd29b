#include "nyx/Log/NyxLogPropertyParser.h"

#include <gtest/gtest.h>

#include <ostream>

#include "NyxLogTestSupport.h"
#include "nyx/Errors/NyxException.h"

namespace {

using namespace nyxlogtest;

// Writes down each report as one line of text.
class RecordingActor : public NyxLogPropertyParseActor {
public:
    std::vector<std::string> reports;

    void handleInternalDebug(int debug) override { add("debug " + std::to_string(debug)); }
    void handleHierarchyThresh(NyxLogLevel level) override { add("threshold " + number(level)); }
    void handleRootLoggerConfig(NyxLogLevel level, Names const& appenders) override {
        add("root " + number(level) + list(appenders));
    }
    void handleLoggerConfig(NyxSharedPtr<NyxString> logger, NyxLogLevel const* level,
                            Names const& appenders) override {
        add("logger " + text(logger) + " " + (level ? number(*level) : "none") + list(appenders));
    }
    void handleLoggerAdditivity(NyxSharedPtr<NyxString> logger, int additive) override {
        add("additivity " + text(logger) + " " + std::to_string(additive));
    }
    void handleAppenderConfig(NyxSharedPtr<NyxString> appender,
                              NyxSharedPtr<NyxString> className) override {
        add("appender " + text(appender) + " " + text(className));
    }
    void handleAppenderOption(NyxSharedPtr<NyxString> appender, NyxSharedPtr<NyxString> option,
                              NyxSharedPtr<NyxString> value) override {
        add("option " + text(appender) + " " + text(option) + " [" + text(value) + "]");
    }
    void handleLayoutConfig(NyxSharedPtr<NyxString> appender,
                            NyxSharedPtr<NyxString> className) override {
        add("layout " + text(appender) + " " + text(className));
    }
    void handleLayoutOption(NyxSharedPtr<NyxString> appender, NyxSharedPtr<NyxString> option,
                            NyxSharedPtr<NyxString> value) override {
        add("layout option " + text(appender) + " " + text(option) + " [" + text(value) + "]");
    }

private:
    void add(std::string const& report) { reports.push_back(report); }
    static std::string number(NyxLogLevel level) { return std::to_string(static_cast<int>(level)); }
    static std::string list(Names const& names) {
        std::string all = " [";
        for (auto const& name : names)
            all += (all.size() > 2 ? "," : "") + text(name);
        return all + "]";
    }
};

struct ParsedLine {
    char const* line;
    bool accepted;
    char const* report;  // null: no report
};
void PrintTo(ParsedLine const& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class NyxLogPropertyParserTest : public ::testing::TestWithParam<ParsedLine> {
protected:
    RecordingActor actor;
    NyxLogPropertyParser parser{str("nyxlog"), actor};
};

TEST_P(NyxLogPropertyParserTest, RecognisesOneLine) {
    ParsedLine const& c = GetParam();
    EXPECT_EQ(parser.parseLine(c.line), c.accepted);
    EXPECT_EQ(actor.reports,
              c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NyxLogPropertyParserTest,
    ::testing::Values(
        ParsedLine{"", true, nullptr}, ParsedLine{" \t\r", true, nullptr},
        ParsedLine{"# nyxlog.rootLogger=INFO", true, nullptr},
        ParsedLine{"   #indented", true, nullptr}, ParsedLine{"nyxlog.debug=true", true, "debug 1"},
        ParsedLine{"NYXLOG.DEBUG = False\r", true, "debug 0"},
        ParsedLine{"nyxlog.threshold=warn", true, "threshold 4"},
        ParsedLine{"nyxlog.rootLogger=INFO, A1, B2", true, "root 3 [A1,B2]"},
        ParsedLine{"NYXLOG.ROOTLOGGER=debug", true, "root 2 []"},
        ParsedLine{"nyxlog.root logger=debug", false, nullptr},
        ParsedLine{"nyxlog.rootLogger=INFO # not a comment", false, nullptr},
        ParsedLine{"nyxlog.logger.a.b.c=DEBUG", true, "logger a.b.c 2 []"},
        ParsedLine{"nyxlog.logger.x=, A1", true, "logger x none [A1]"},
        ParsedLine{"nyxlog.logger.com.kalo.service=inherited", true,
                   "logger com.kalo.service 8 []"},
        ParsedLine{"nyxlog.logger.x=NULL,A", true, "logger x 8 [A]"},
        ParsedLine{"nyxlog.logger.a b=off", true, "logger a b 7 []"},
        ParsedLine{"nyxlog.logger.x=detaileddebug", false, nullptr},
        ParsedLine{"nyxlog.additivity.a.b=FALSE", true, "additivity a.b 0"},
        ParsedLine{"nyxlog.appender.A1=NyxLogFileAppender", true, "appender A1 NyxLogFileAppender"},
        ParsedLine{"nyxlog.appender.A1=18NyxLogFileAppender", true,
                   "appender A1 18NyxLogFileAppender"},
        ParsedLine{"nyxlog.appender.A1=Class Foo", true, "appender A1 Class Foo"},
        ParsedLine{"nyxlog.appender.1A=Foo", false, nullptr},
        ParsedLine{"nyxlog.appender.A1.filename =  my app.log  ", true,
                   "option A1 filename [my app.log]"},
        ParsedLine{"nyxlog.appender.A1.pattern=", true, "option A1 pattern []"},
        ParsedLine{"nyxlog.appender.A1.pattern=a # b, c=d", true, "option A1 pattern [a # b, c=d]"},
        ParsedLine{"nyxlog.appender.A1.layoutX=1", true, "option A1 layoutX [1]"},
        ParsedLine{"nyxlog.appender.A1.LAYOUT=NyxLogStandardLayout", true,
                   "layout A1 NyxLogStandardLayout"},
        ParsedLine{"nyxlog.appender.A1.layout.X=1", true, "layout option A1 X [1]"},
        ParsedLine{"nyxlog.appender.A1.layout", false, nullptr},
        ParsedLine{"other.rootLogger=INFO", false, nullptr},
        ParsedLine{"nyxlog.rootLogger", false, nullptr},
        ParsedLine{"nyxlog.unknown=1", false, nullptr}));

TEST(NyxLogPropertyParserErrorTest, ARootLoggerLineWithoutALevelRaises) {
    RecordingActor actor;
    NyxLogPropertyParser parser(str("nyxlog"), actor);
    EXPECT_THROW(parser.parseLine("nyxlog.rootLogger=, A1"), NyxFatalException);
    EXPECT_TRUE(actor.reports.empty());
    EXPECT_TRUE(parser.parseLine("nyxlog.logger.x=info"));
    EXPECT_EQ(actor.reports, (std::vector<std::string>{"logger x 3 []"}));
}

TEST(NyxLogPropertyParserErrorTest, TheOwningFormKeepsItsActor) {
    NyxSharedPtr<RecordingActor> actor(new RecordingActor());
    NyxLogPropertyParser parser(str("custom"), NyxSharedPtr<NyxLogPropertyParseActor>(actor));
    EXPECT_TRUE(parser.parseLine("CUSTOM.debug=true"));
    EXPECT_FALSE(parser.parseLine("nyxlog.debug=true"));
    EXPECT_EQ(actor->reports, (std::vector<std::string>{"debug 1"}));
}

}  // namespace
