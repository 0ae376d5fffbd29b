/*
 * Tests how log events become text and how appenders filter, configure and write it. Layout tests
 * build an event, format it into a buffer and compare the bytes, taking time and thread from the
 * event itself. Appender tests send events through a recording or console appender and look at the
 * lines that come out. Factory tests create layouts and appenders by name; those that change a
 * registration undo it before they end, because the registry is shared by the tests in the
 * process.
 */
#include "NyxLogTestSupport.h"

#include "nyx/Errors/NyxException.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace nyxlogtest;
using Level = NyxLogLevel;

// The length is passed along, so zero bytes inside the buffer survive. A buffer without data is
// read from "" instead, since a std::string must not be built from a null pointer; its length has
// to be 0 then.
std::string bytes(NyxSharedPtr<NyxBuffer<char>> const& buffer) {
    return std::string(buffer->data() ? buffer->data() : "", buffer->length());
}

// Whether a reference is to a T.
template <class T, class Product>
bool isA(NyxSharedPtr<Product> const& product) {
    // The word template is needed because the type of product depends on a template parameter;
    // without it the < would be read as less-than.
    return product.template dynamicCast<T>().get() != nullptr;
}

// Helpers that make an event and the variable parts of its expected line. Both parts are read back
// from the event, so the tests hold at any time and on any thread.
class NyxLogLayoutTest : public LogTest {
protected:
    NyxSharedPtr<NyxLogEvent const> event(Level level, char const* message,
                                          std::string const& blob = "", char const* file = nullptr,
                                          int line = 0) {
        // The event is given a raw pointer, and the argument may be a temporary that dies after
        // the call. The copy in the fixture keeps those bytes in place until the next call of
        // event() replaces them.
        m_blob = blob;
        return new NyxLogEvent(NyxLog::rootLogger().get(), level, str(message),
                               m_blob.empty() ? nullptr : m_blob.data(),
                               static_cast<int>(m_blob.size()), file, line);
    }
    static std::string format(NyxLogLayout& layout, NyxSharedPtr<NyxLogEvent const> const& event) {
        NyxSharedPtr<NyxBuffer<char>> buffer(new NyxBuffer<char>());
        layout.format(buffer, event);
        return bytes(buffer);
    }
    static std::string dateTime(NyxSharedPtr<NyxLogEvent const> const& event) {
        return text(NyxLogLayout::formatDateTime(event->timeStamp()));
    }
    static std::string threadPart(NyxSharedPtr<NyxLogEvent const> const& event) {
        return "[ThreadId:" + std::to_string(event->threadID()) + "] ";
    }

    std::string m_blob;
};

// tm_year counts from 1900 and tm_mon from 0, so 2 is March; tm_isdst of -1 lets mktime work out
// daylight saving. Time stamps are in microseconds: 42999 is 42.999 ms and is cut to .042, where
// rounding would give .043. As mktime takes local time, the expected text holds in every time
// zone.
TEST_F(NyxLogLayoutTest, DateAndTimeIsLocalWithTruncatedMilliseconds) {
    std::tm fields{};
    fields.tm_year = 2008 - 1900;
    fields.tm_mon = 2;
    fields.tm_mday = 2;
    fields.tm_hour = 9;
    fields.tm_min = 5;
    fields.tm_sec = 7;
    fields.tm_isdst = -1;
    long long const time = static_cast<long long>(std::mktime(&fields)) * 1000000 + 42999;
    EXPECT_EQ(text(NyxLogLayout::formatDateTime(time)), "2008/03/02 09:05:07.042");
}

TEST_F(NyxLogLayoutTest, EachLayoutWritesItsExactLine) {
    auto const e = event(Level::Info, "hello");
    // The date has 10 characters, the space 1 and the time 12. This check matters because the
    // lines below use the same formatter on both sides and would still match if it returned
    // nothing.
    ASSERT_EQ(dateTime(e).size(), 23u);
    NyxLogSimpleLayout simple;
    NyxLogStandardLayout standard;
    NyxLogDetailedLayout detailed;
    EXPECT_EQ(format(simple, e), "hello\n");
    EXPECT_EQ(format(standard, e), dateTime(e) + " - hello\n");
    EXPECT_EQ(format(detailed, e), dateTime(e) + threadPart(e) + "[root] Info          - hello\n");
}

TEST_F(NyxLogLayoutTest, BlobsFollowTheLineUnchanged) {
    // The length of 4 is needed: built from the literal alone, the string would stop at the zero
    // byte and hold just "AB".
    std::string const blob("AB\0C", 4);
    auto const e = event(Level::Warn, "data", blob);
    std::string const blobPart = "Blob Data: " + blob + "\n";
    NyxLogSimpleLayout simple;
    NyxLogStandardLayout standard;
    NyxLogDetailedLayout detailed;
    EXPECT_EQ(format(simple, e), "data\n" + blobPart);
    EXPECT_EQ(format(standard, e), dateTime(e) + " - data\n" + blobPart);
    EXPECT_EQ(format(detailed, e),
              dateTime(e) + threadPart(e) + "[root] Warn          - data\n" + blobPart);
}

TEST_F(NyxLogLayoutTest, DetailedLayoutAddsFileLineAndPaddedLevel) {
    struct Case {
        Level level;
        char const* file;
        int line;
        std::string tail;
    };
    for (auto const& c : {Case{Level::All, "src.cpp", 42, "All           - m : src.cpp : 42\n"},
                          Case{Level::DetailedDebug, "src.cpp", 0, "DetailedDebug - m : src.cpp\n"},
                          Case{Level::Debug, nullptr, 42, "Debug         - m : 42\n"},
                          Case{Level::Error, "", 0, "Error         - m\n"},
                          Case{Level::Fatal, nullptr, -1, "Fatal         - m : -1\n"},
                          Case{Level::Off, nullptr, 0, "Off           - m\n"},
                          Case{Level::Inherit, nullptr, 0, "Inherit       - m\n"}}) {
        auto const e = event(c.level, "m", "", c.file, c.line);
        NyxLogDetailedLayout detailed;
        EXPECT_EQ(format(detailed, e), dateTime(e) + threadPart(e) + "[root] " + c.tail);
    }
}

// With no logger to take a name from, name() falls back on the file. A default event has level All
// and empty texts.
TEST_F(NyxLogLayoutTest, EventWithoutLoggerIsNamedByItsFile) {
    NyxSharedPtr<NyxLogEvent const> e(
        new NyxLogEvent(nullptr, Level::Info, str("m"), nullptr, 0, "f.cpp"));
    EXPECT_EQ(text(e->name()), "f.cpp");
    NyxSharedPtr<NyxLogEvent const> empty(new NyxLogEvent());
    EXPECT_EQ(empty->level(), Level::All);
    EXPECT_EQ(text(empty->message()), "");
    EXPECT_EQ(text(empty->file()), "");
}

using NyxLogAppenderTest = LogTest;

// The same info event passes at All and is dropped once the threshold is Warn, while an event
// exactly at the threshold passes. Each append gets a heap copy, since the shared pointer takes
// ownership of what it is given.
TEST_F(NyxLogAppenderTest, ThresholdDropsLowerEvents) {
    auto sink = recorder();
    EXPECT_EQ(sink->level(), Level::All);
    NyxLogEvent const info(nullptr, Level::Info, str("info"));
    NyxLogEvent const warn(nullptr, Level::Warn, str("warn"));
    sink->doAppend(new NyxLogEvent(info));
    sink->setLevel(Level::Warn);
    sink->doAppend(new NyxLogEvent(info));
    sink->doAppend(new NyxLogEvent(warn));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"info\n", "warn\n"}));
}

// Keys are matched in any case, and so is the level name "ERROR". Layout names are not: the
// lower-case one matches no registered layout, and setting it removes the layout that was there
// before.
TEST_F(NyxLogAppenderTest, OptionsSetNameLayoutAndLevelWithKeysInAnyCase) {
    auto sink = recorder();
    sink->setOption(str("NAME"), str("console"));
    EXPECT_EQ(text(sink->name()), "console");
    sink->setOption(str("LAYOUT"), str("NyxLogDetailedLayout"));
    EXPECT_TRUE(isA<NyxLogDetailedLayout>(sink->layout()));
    sink->setOption(str("Level"), str("ERROR"));
    EXPECT_EQ(sink->level(), Level::Error);

    // A layout name the factory does not know leaves no layout: bare messages, no line feed.
    sink->setOption(str("layout"), str("nyxlogdetailedlayout"));
    EXPECT_EQ(sink->layout().get(), nullptr);
    sink->doAppend(new NyxLogEvent(nullptr, Level::Error, str("bare")));
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"bare"});
}

TEST_F(NyxLogAppenderTest, BadOptionsThrowAndChangeNothing) {
    NyxSharedPtr<NyxLogAppender> console(new NyxLogConsoleAppender(str("c")));
    // Returns a marker when no exception comes, so that a missing one shows up as a readable
    // difference between two texts.
    auto message = [&](char const* key, char const* value) {
        try {
            console->setOption(str(key), str(value));
        } catch (NyxFatalException const& e) {
            return text(e.what());
        }
        return std::string("<no exception>");
    };
    EXPECT_EQ(message("level", "warning"), "Unable to create LogLevel from warning");
    EXPECT_EQ(message("colour", "red"), "Unable to set appender option colour");
    // After both refused options, the level, the name and the layout are still those the appender
    // was constructed with.
    EXPECT_EQ(console->level(), Level::All);
    EXPECT_EQ(text(console->name()), "c");
    EXPECT_TRUE(isA<NyxLogStandardLayout>(console->layout()));
}

TEST_F(NyxLogAppenderTest, FactoriesCreateByPlainAndRunTimeTypeName) {
    auto byName = NyxLogAppenderFactory::createAppender("NyxLogConsoleAppender");
    auto byType = NyxLogAppenderFactory::createAppender(typeid(NyxLogConsoleAppender));
    ASSERT_TRUE(isA<NyxLogConsoleAppender>(byName));
    ASSERT_TRUE(isA<NyxLogConsoleAppender>(byType));
    // The factory makes a new appender for each call and does not hand out a shared one.
    EXPECT_NE(byName.get(), byType.get());
    EXPECT_EQ(text(byName->name()), "");
    EXPECT_EQ(byName->level(), Level::All);
    EXPECT_TRUE(isA<NyxLogStandardLayout>(byName->layout()));
    EXPECT_EQ(NyxLogAppenderFactory::createAppender("nyxlogconsoleappender").get(), nullptr);
    // A name no class registers (the file appenders may be registered by other tests).
    EXPECT_EQ(NyxLogAppenderFactory::createAppender("NyxLogNoSuchAppender").get(), nullptr);

    using Factory = NyxLogLayoutFactory;
    EXPECT_TRUE(isA<NyxLogSimpleLayout>(Factory::createLayout("NyxLogSimpleLayout")));
    EXPECT_TRUE(isA<NyxLogSimpleLayout>(Factory::createLayout(typeid(NyxLogSimpleLayout))));
    EXPECT_TRUE(isA<NyxLogStandardLayout>(Factory::createLayout("NyxLogStandardLayout")));
    EXPECT_TRUE(isA<NyxLogStandardLayout>(Factory::createLayout(typeid(NyxLogStandardLayout))));
    EXPECT_TRUE(isA<NyxLogDetailedLayout>(Factory::createLayout("NyxLogDetailedLayout")));
    EXPECT_TRUE(isA<NyxLogDetailedLayout>(Factory::createLayout(typeid(NyxLogDetailedLayout))));
    // Some compilers put "class " in front of run-time type names; that spelling is not a key
    // here.
    EXPECT_EQ(Factory::createLayout("class NyxLogSimpleLayout").get(), nullptr);
}

TEST_F(NyxLogAppenderTest, ARegisteredKeyKeepsItsFirstCreator) {
    struct OtherCreator : INyxLogAppenderCreator {
        NyxSharedPtr<NyxLogAppender> createLogAppender() override {
            return new RecordingAppender();
        }
    };
    // The factory keeps the plain pointer, as unregistering hands the same address back. The
    // object therefore has to outlive its registration, and the test unregisters "Recording"
    // before other goes out of scope.
    OtherCreator other;
    using Factory = NyxLogAppenderFactory;
    // A taken key is refused with false and the first creator stays in use, so the name still
    // gives a console appender.
    EXPECT_FALSE(Factory::registerLogAppenderType("NyxLogConsoleAppender", &other));
    EXPECT_TRUE(isA<NyxLogConsoleAppender>(Factory::createAppender("NyxLogConsoleAppender")));

    EXPECT_TRUE(NyxLogAppenderFactory::registerLogAppenderType("Recording", &other));
    EXPECT_TRUE(isA<RecordingAppender>(NyxLogAppenderFactory::createAppender("Recording")));
    EXPECT_EQ(NyxLogAppenderFactory::unregisterLogAppenderType("Recording"), &other);
    EXPECT_EQ(NyxLogAppenderFactory::unregisterLogAppenderType("Recording"), nullptr);
    EXPECT_EQ(NyxLogAppenderFactory::createAppender("Recording").get(), nullptr);
}

// Destroy comes first and init last, so the layout is registered again for the tests that follow
// in this process. Each hook covers the plain name and the run-time type name together.
TEST_F(NyxLogAppenderTest, ClassHooksRegisterAndUnregisterBothKeys) {
    NyxLogSimpleLayout::nyxInternalDestroy(0);
    EXPECT_EQ(NyxLogLayoutFactory::createLayout("NyxLogSimpleLayout").get(), nullptr);
    EXPECT_EQ(NyxLogLayoutFactory::createLayout(typeid(NyxLogSimpleLayout)).get(), nullptr);
    NyxLogSimpleLayout::nyxInternalInit();
    NyxLogSimpleLayout::nyxInternalInit();  // a second registration stores nothing more
    EXPECT_NE(NyxLogLayoutFactory::createLayout("NyxLogSimpleLayout").get(), nullptr);
    EXPECT_NE(NyxLogLayoutFactory::createLayout(typeid(NyxLogSimpleLayout)).get(), nullptr);
}

// The layout puts all four blob bytes in the buffer, but the console output stops at the zero
// byte. Hence the expected text ends in "AB", without the C and without the closing line feed. The
// debug event falls below the root's level Info and never shows.
TEST_F(NyxLogAppenderTest, ConsoleWritesToStandardErrorUpToAZeroByte) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::Info);
    NyxSharedPtr<NyxLogConsoleAppender> console(new NyxLogConsoleAppender());
    console->setLayout(new NyxLogSimpleLayout());
    root->addAppender(console);

    StderrCapture capture;
    root->info(str("first"));
    root->warn(str("blob"), "AB\0C", 4);
    root->debug(str("dropped"));
    EXPECT_EQ(capture.finish(), "first\nblob\nBlob Data: AB");
}

}  // namespace
