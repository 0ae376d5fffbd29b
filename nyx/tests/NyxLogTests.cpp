/*
 * Exercises the logging registry, its loggers and their appenders, with a recording appender as
 * the output so that lines, flushes and closes can be counted. The fixture tests get a fresh
 * registry before and after each test, whose root starts at Inherit and so lets nothing through; a
 * test that expects ordinary log output first sets a level on the root or on the logger it uses. A
 * message travels from the logger it was given to up the chain of parents. Parents are linked
 * weakly, which is why several tests hold strong references, or drop them, on purpose.
 */
#include "NyxLogTestSupport.h"

#include "nyx/Errors/NyxException.h"
#include "nyx/Log/NyxLogErrorEx.h"
#include "nyx/Log/NyxLogLevelConverter.h"
#include "nyx/Log/NyxLogNamedLogger.h"
#include "nyx/Threads/NyxRuntimeLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace {

using namespace nyxlogtest;
using Level = NyxLogLevel;

// Returns the text of the NyxFatalException that f throws, or a marker that matches no expected
// message. One comparison thus checks both that the call threw and what it said. An exception of
// another type is not caught here and fails the test.
template <class F>
std::string fatalMessage(F&& f) {
    try {
        f();
    } catch (NyxFatalException const& e) {
        return text(e.what());
    }
    return "<no exception>";
}

TEST(NyxLogLevelConverter, ConvertsNamesInAnyCase) {
    struct Case {
        char const* name;
        Level level;
    };
    for (Case c :
         {Case{"all", Level::All}, Case{"DetailedDebug", Level::DetailedDebug},
          Case{"DETAILEDDEBUG", Level::DetailedDebug}, Case{"debug", Level::Debug},
          Case{"Info", Level::Info}, Case{"warn", Level::Warn}, Case{"error", Level::Error},
          Case{"fatal", Level::Fatal}, Case{"OFF", Level::Off}, Case{"inherit", Level::Inherit},
          Case{"null", Level::Inherit}}) {
        EXPECT_EQ(NyxLogLevelConverter::fromString(str(c.name)), c.level) << c.name;
    }
    // Names are written in lower case whatever case was read. Two names lead to Inherit but only
    // one comes back, so "null" read and written again becomes "inherit".
    EXPECT_EQ(text(NyxLogLevelConverter::toString(Level::DetailedDebug)), "detaileddebug");
    EXPECT_EQ(text(NyxLogLevelConverter::toString(Level::Inherit)), "inherit");
}

TEST(NyxLogLevelConverter, RefusesUnknownNamesAndValues) {
    EXPECT_EQ(fatalMessage([] { NyxLogLevelConverter::fromString(str("verbose")); }),
              "Unable to create LogLevel from verbose");
    // An empty name is refused like an unknown one, which leaves the message ending right after
    // "from ".
    EXPECT_EQ(fatalMessage([] { NyxLogLevelConverter::fromString(str("")); }),
              "Unable to create LogLevel from ");
    // For a value outside the levels, here 9 where the tests' levels end at 8, the message carries
    // no name.
    EXPECT_EQ(fatalMessage([] { NyxLogLevelConverter::toString(static_cast<Level>(9)); }),
              "Unable to create LogLevel");
}

using NyxLogLoggerTest = LogTest;

TEST_F(NyxLogLoggerTest, StaysSilentUntilTheRootLevelIsSet) {
    auto logger = NyxLog::logger(str("net"));
    auto sink = recorder();
    logger->addAppender(sink);
    // The values 0 to 8 include Inherit itself. Logger and root are both still at Inherit, so
    // there is no threshold to compare with and even Fatal is refused.
    for (int level = 0; level <= 8; ++level)
        EXPECT_FALSE(logger->isEnabledFor(static_cast<Level>(level)));
    logger->fatal(str("dropped"));
    EXPECT_TRUE(sink->lines().empty());

    // The named logger stays at Inherit, so a change on the root alone must change its answers:
    // Debug lies below Info and is refused, Info and above pass.
    NyxLog::rootLogger()->setLevel(Level::Info);
    EXPECT_FALSE(logger->isDebugEnabled());
    EXPECT_TRUE(logger->isInfoEnabled());
    EXPECT_TRUE(logger->isWarnEnabled());
    EXPECT_TRUE(logger->isErrorEnabled());
    EXPECT_TRUE(logger->isFatalEnabled());
    logger->debug(str("dropped"));
    logger->info(str("kept"));
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"kept\n"});

    // A level set on the logger itself wins over the root's in both directions: Off refuses a
    // Fatal that the root at Info would pass, and DetailedDebug passes what the root would refuse.
    logger->setLevel(Level::Off);
    logger->fatal(str("dropped"));
    EXPECT_EQ(sink->lines().size(), 1u);
    logger->setLevel(Level::DetailedDebug);
    EXPECT_TRUE(logger->isDetailedDebugEnabled());
}

TEST_F(NyxLogLoggerTest, OnlyTheStartingLoggersAdditivityCounts) {
    NyxLog::rootLogger()->setLevel(Level::All);
    auto a = NyxLog::logger(str("A"));
    auto b = NyxLog::logger(str("B"));
    // The chain becomes A, B, root. B's flag is off, yet a message that starts at A goes on past B
    // to the root; one that starts at B stops there. That gives one line at A, two at B and one at
    // the root.
    a->setParent(b.makeWeak());
    b->setIsAdditive(0);
    auto sinkA = recorder(), sinkB = recorder(), sinkRoot = recorder();
    a->addAppender(sinkA);
    b->addAppender(sinkB);
    NyxLog::rootLogger()->addAppender(sinkRoot);

    a->info(str("from a"));
    b->info(str("from b"));
    EXPECT_EQ(sinkA->lines(), std::vector<std::string>{"from a\n"});
    EXPECT_EQ(sinkB->lines(), (std::vector<std::string>{"from a\n", "from b\n"}));
    EXPECT_EQ(sinkRoot->lines(), std::vector<std::string>{"from a\n"});

    // An enabled, non-additive logger without appenders writes nothing anywhere.
    auto quiet = NyxLog::logger(str("quiet"));
    quiet->setIsAdditive(0);
    quiet->fatal(str("unseen"));
    EXPECT_EQ(sinkRoot->lines().size(), 1u);
}

TEST_F(NyxLogLoggerTest, WarnAndAboveFlushOnlyTheLoggingLoggersAppenders) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::All);
    auto sinkRoot = recorder();
    root->addAppender(sinkRoot);
    auto named = NyxLog::logger(str("named"));
    // The line climbs to the root's appender, but the flush that goes with Warn covers only
    // appenders attached to the logger that was called, and this one has none.
    named->warn(str("w"));
    EXPECT_EQ(sinkRoot->lines().size(), 1u);
    EXPECT_EQ(sinkRoot->flushes(), 0);

    // Info writes without a flush, while Warn, Error and Fatal flush once each, which makes the
    // three.
    root->info(str("i"));
    EXPECT_EQ(sinkRoot->flushes(), 0);
    root->warn(str("w"));
    root->error(str("e"));
    root->fatal(str("f"));
    EXPECT_EQ(sinkRoot->flushes(), 3);
}

TEST_F(NyxLogLoggerTest, AppenderSetHoldsEachAppenderOnce) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::All);
    auto sink = recorder();
    root->addAppender(sink);
    // A second add of the same appender must not double the output, and a single removal must
    // detach it fully, with no second entry left behind.
    root->addAppender(sink);
    root->info(str("once"));
    EXPECT_EQ(sink->lines().size(), 1u);
    root->removeAppender(sink);
    root->info(str("gone"));
    EXPECT_EQ(sink->lines().size(), 1u);
}

TEST_F(NyxLogLoggerTest, LogFormatFormatsOnlyEnabledNonEmptyMessagesAndKeepsThemWhole) {
    auto root = NyxLog::rootLogger();
    auto sink = recorder();
    root->addAppender(sink);
    // The root is still at Inherit here, so even Fatal is dropped.
    root->logFormat(Level::Fatal, "%s", "disabled");
    root->setLevel(Level::Info);
    // An enabled message that formats to an empty text writes no line at all, not even the newline
    // that the layout adds to the others.
    root->logFormat(Level::Info, "%s", "");
    root->logFormat(Level::Debug, "%d", 1);
    EXPECT_TRUE(sink->lines().empty());

    root->logFormat(Level::Info, "%s=%d", "x", 42);
    // Long enough to outgrow a small fixed buffer, so a cut-off result would show in the
    // comparison.
    std::string const big(100000, 'z');
    root->logFormat(Level::Info, "%s", big.c_str());
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"x=42\n", big + "\n"}));
}

TEST_F(NyxLogLoggerTest, LogFormatWithParmsCarriesFileAndLine) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::All);
    auto sink = recorder();
    sink->setLayout(new NyxLogDetailedLayout());
    root->addAppender(sink);
    root->logFormatWithParms(Level::Error, "file.cpp", 42, "n=%d", 7);
    ASSERT_EQ(sink->lines().size(), 1u);
    std::string const line = sink->lines()[0];
    // Only the end of the line is compared, from the logger's name on; what the layout puts before
    // it is left open. If the line were shorter than the tail, the subtraction would wrap round
    // and substr would throw, which fails the test too.
    std::string const tail = "[root] Error         - n=7 : file.cpp : 42\n";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

TEST_F(NyxLogLoggerTest, RegistryKeepsOneLoggerPerExactName) {
    NyxSharedPtr<NyxString> name = NyxString::make("Net");
    auto net = NyxLog::logger(name);
    // The registry holds its own copy of the name: changing the caller's string loses nothing.
    name->append(NyxString::make("work"));
    EXPECT_EQ(NyxLog::logger(str("Net")).get(), net.get());
    EXPECT_EQ(text(net->name()), "Net");

    // Names are compared with their case, and "root" is a name like the others: asking for it
    // gives a registry logger that is not the one from rootLogger().
    EXPECT_NE(NyxLog::logger(str("net")).get(), net.get());
    EXPECT_NE(NyxLog::logger(str("root")).get(), NyxLog::rootLogger().get());
    // Looked up by its bytes, the same logger; a new name made so is found by either way after.
    EXPECT_EQ(NyxLog::logger(std::string_view("Net")).get(), net.get());
    // The order in which the two arguments are evaluated is not fixed, so either kind of look-up
    // may be the one that creates the logger, and the other must find it.
    EXPECT_EQ(NyxLog::logger(std::string_view("Netw")).get(), NyxLog::logger(str("Netw")).get());
    // "Net" is a prefix of "Netw", so a comparison over the shorter length alone would give the
    // wrong logger here.
    EXPECT_NE(NyxLog::logger(std::string_view("Netw")).get(), net.get());
    // Dotted names are not a hierarchy: every registry logger hangs directly under the root.
    auto dotted = NyxLog::logger(str("Net.sub"));
    EXPECT_EQ(dotted->parent().makeStrong().get(), NyxLog::rootLogger().get());
    EXPECT_EQ(dotted->level(), Level::Inherit);
    EXPECT_TRUE(dotted->isAdditive());
}

// Looked up by its bytes, a name is answered from the thread's recent look-ups: never with a
// logger of a registry that was replaced or shut down since, nor with another name's.
TEST_F(NyxLogLoggerTest, LookUpsByBytesFollowTheRegistryThroughShutdownAndReset) {
    // The look-up through a NyxString serves as the reference answer for the look-up by bytes.
    auto const registered = [](std::string const& name) { return NyxLog::logger(str(name.c_str())).get(); };
    std::vector<std::string> names;
    // Twenty names that differ only in their last digits are asked for in turn, twice over. Should
    // the recent look-ups hold fewer than that, entries are replaced along the way, and each
    // answer must still belong to its own name.
    for (int i = 0; i < 20; ++i)
        names.push_back("com.test.recent:" + std::to_string(i));
    for (int round = 0; round < 2; ++round)
        for (auto const& name : names)
            EXPECT_EQ(NyxLog::logger(std::string_view(name)).get(), registered(name)) << name;

    // Held as a strong reference so that the old logger's address cannot be given to a new one;
    // otherwise the pointers compared after the shutdown could be equal by chance.
    auto const before = NyxLog::logger(std::string_view(names[0]));
    NyxLog::shutdown();
    auto const afterShutdown = NyxLog::logger(std::string_view(names[0]));
    EXPECT_NE(afterShutdown.get(), before.get());
    EXPECT_EQ(afterShutdown.get(), registered(names[0]));

    NyxLog::reset(new NyxLog());
    auto const afterReset = NyxLog::logger(std::string_view(names[0]));
    EXPECT_NE(afterReset.get(), afterShutdown.get());
    EXPECT_EQ(afterReset.get(), registered(names[0]));

    // The recent look-ups keep no logger alive: one that only a replaced registry held is gone.
    NyxWeakPtr<NyxLogLogger> const held = NyxLog::logger(std::string_view(names[1])).makeWeak();
    NyxLog::reset(new NyxLog());
    EXPECT_FALSE(held.makeStrong());
}

TEST_F(NyxLogLoggerTest, RefusesAParentThatWouldCloseACycle) {
    auto a = NyxLog::logger(str("A"));
    auto b = NyxLog::logger(str("B"));
    b->setParent(a.makeWeak());
    // b already hangs under a, so both calls must be refused: the first would close a loop of two
    // loggers, the second a loop of one. a therefore keeps the root as its parent, and b still
    // gets its level through a.
    a->setParent(b.makeWeak());
    a->setParent(a.makeWeak());
    EXPECT_EQ(a->parent().makeStrong().get(), NyxLog::rootLogger().get());
    EXPECT_FALSE(b->isInfoEnabled());
    NyxLog::rootLogger()->setLevel(Level::Info);
    EXPECT_TRUE(b->isInfoEnabled());
}

TEST_F(NyxLogLoggerTest, ALoggerWhoseParentIsGoneIsSilentAndDeliversOnlyToItself) {
    // Built directly and not through the registry, so this pointer is the only strong reference
    // the test has and resetting it lets the parent die while the child lives on.
    NyxSharedPtr<NyxLogLogger> parent(new NyxLogLogger(str("parent")));
    parent->setLevel(Level::All);
    NyxSharedPtr<NyxLogLogger> child(new NyxLogLogger(str("child")));
    child->setParent(parent.makeWeak());
    EXPECT_TRUE(child->isInfoEnabled());
    parent.reset();
    // Inherit with no live parent resolves to silence, although the parent had been at All. A
    // level of its own makes the child log again, and delivery then ends at its own appender.
    EXPECT_FALSE(child->isInfoEnabled());
    child->setLevel(Level::Info);
    auto sink = recorder();
    child->addAppender(sink);
    child->info(str("alone"));
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"alone\n"});
}

// A chain top <- mid <- leaf, built leaf first and with the levels set bottom up, so that every
// inherited answer depends on a change above having reached the whole subtree.
TEST_F(NyxLogLoggerTest, InheritingLoggersAnswerForTheNearestSetLevel) {
    struct Case {
        Level top, mid, leaf, query;
        bool enabled;
    };
    constexpr Level I = Level::Inherit;
    // The query passes when its value is at least that of the nearest level other than Inherit,
    // searched in the order leaf, mid, top. In the fifth row leaf inherits and mid says
    // DetailedDebug, so top's Info no longer matters; in the sixth mid's Off refuses Fatal
    // although top would pass it.
    for (Case c : {
             Case{I, I, I, Level::All, false},  // inherits all the way up to no parent
             Case{I, I, I, Level::Inherit, false},
             Case{Level::Info, I, I, Level::Info, true},
             Case{Level::Info, I, I, Level::Debug, false},
             Case{Level::Info, Level::DetailedDebug, I, Level::DetailedDebug, true},
             Case{Level::DetailedDebug, Level::Off, I, Level::Fatal, false},
             Case{Level::Off, I, I, Level::Inherit, true},  // any value passes on: 8 >= 7
             Case{Level::All, I, I, Level::DetailedDebug, true},
             Case{Level::Off, I, Level::Warn, Level::Warn, true},
             Case{Level::Debug, I, Level::Error, Level::Warn, false},
         }) {
        // A new chain for each row, so no row can pass thanks to an answer left over from the one
        // before.
        NyxSharedPtr<NyxLogLogger> top(new NyxLogLogger(str("top")));
        NyxSharedPtr<NyxLogLogger> mid(new NyxLogLogger(str("mid")));
        NyxSharedPtr<NyxLogLogger> leaf(new NyxLogLogger(str("leaf")));
        leaf->setParent(mid.makeWeak());
        mid->setParent(top.makeWeak());
        leaf->setLevel(c.leaf);
        mid->setLevel(c.mid);
        top->setLevel(c.top);
        EXPECT_EQ(leaf->isEnabledFor(c.query) != 0, c.enabled)
            << static_cast<int>(c.top) << " " << static_cast<int>(c.mid) << " "
            << static_cast<int>(c.leaf) << " asked " << static_cast<int>(c.query);
        // The shortcut must agree with the general call in each row, also where the level is Off
        // or where none is set on the chain.
        EXPECT_EQ(leaf->isDetailedDebugEnabled() != 0,
                  leaf->isEnabledFor(Level::DetailedDebug) != 0);
    }
}

TEST_F(NyxLogLoggerTest, NewParentsAndDeadParentsReachTheWholeSubtree) {
    NyxSharedPtr<NyxLogLogger> info(new NyxLogLogger(str("info")));
    NyxSharedPtr<NyxLogLogger> debug(new NyxLogLogger(str("debug")));
    info->setLevel(Level::Info);
    debug->setLevel(Level::Debug);
    NyxSharedPtr<NyxLogLogger> mid(new NyxLogLogger(str("mid")));
    NyxSharedPtr<NyxLogLogger> leaf(new NyxLogLogger(str("leaf")));
    leaf->setParent(mid.makeWeak());
    mid->setParent(info.makeWeak());
    EXPECT_FALSE(leaf->isDebugEnabled());
    // leaf stays linked to mid and neither has a level of its own; only the link above mid
    // changes, so the new answer has to come down through mid.
    mid->setParent(debug.makeWeak());
    EXPECT_TRUE(leaf->isDebugEnabled());
    // The old parent no longer passes anything down.
    info->setLevel(Level::Off);
    EXPECT_TRUE(leaf->isDebugEnabled());
    // debug was the source of leaf's level, so its death must silence a logger two steps below,
    // even for Fatal.
    debug.reset();
    EXPECT_FALSE(leaf->isFatalEnabled());
    // A parent already gone when it is set counts as none.
    NyxSharedPtr<NyxLogLogger> gone(new NyxLogLogger(str("gone")));
    NyxWeakPtr<NyxLogLogger> weakGone = gone.makeWeak();
    gone.reset();
    mid->setParent(weakGone);
    EXPECT_FALSE(leaf->isFatalEnabled());
    // info is still at Off from above. Linking mid to it and then opening it to All shows that a
    // logger that lost one parent and was given a dead one still follows a live one.
    mid->setParent(info.makeWeak());
    info->setLevel(Level::All);
    EXPECT_TRUE(leaf->isDetailedDebugEnabled());
}

TEST_F(NyxLogLoggerTest, RemoveAllAppendersClosesAncestorsButKeepsThem) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::All);
    auto sinkRoot = recorder(), sinkNamed = recorder();
    root->addAppender(sinkRoot);
    auto named = NyxLog::logger(str("named"));
    named->addAppender(sinkNamed);
    // This closes and detaches the logger's own appender, and on the way up it closes the root's
    // appender without detaching it. The recorder goes on taking lines after a close, which lets
    // the last check see that the root's is still attached.
    named->removeAllAppenders();
    EXPECT_EQ(sinkNamed->closes(), 1);
    EXPECT_EQ(sinkRoot->closes(), 1);
    named->info(str("still reaches the root"));
    EXPECT_TRUE(sinkNamed->lines().empty());
    EXPECT_EQ(sinkRoot->lines().size(), 1u);
}

TEST_F(NyxLogLoggerTest, FlushReachesEveryLogger) {
    auto sinkRoot = recorder(), sinkPerf = recorder(), sinkNamed = recorder();
    NyxLog::rootLogger()->addAppender(sinkRoot);
    NyxLog::setPerfAppender(sinkPerf);
    NyxLog::logger(str("named"))->addAppender(sinkNamed);
    // No level is set and nothing was logged, so the flush may depend on neither. The root's count
    // of exactly 1 also shows that flushing the loggers beneath it does not flush its appender
    // again.
    NyxLog::flush();
    EXPECT_EQ(sinkRoot->flushes(), 1);
    EXPECT_EQ(sinkPerf->flushes(), 1);
    EXPECT_EQ(sinkNamed->flushes(), 1);
}

TEST_F(NyxLogLoggerTest, CounterLinesGoThroughThePerformanceLoggerToTheRoot) {
    auto sinkRoot = recorder(), sinkPerf = recorder();
    NyxLog::rootLogger()->addAppender(sinkRoot);
    NyxLog::setPerfAppender(sinkPerf);
    // The root has no level set, so the counter line must get through without one. A single call
    // gives one line at each of the two appenders.
    NyxLog::logCounter(str("frames"), 3);
    EXPECT_EQ(sinkPerf->lines(), std::vector<std::string>{"frames - 3\n"});
    EXPECT_EQ(sinkRoot->lines(), std::vector<std::string>{"frames - 3\n"});
}

TEST_F(NyxLogLoggerTest, ShutdownClosesEverythingAndStartsOverWithANewRoot) {
    auto oldRoot = NyxLog::rootLogger();
    oldRoot->setLevel(Level::All);
    auto sinkRoot = recorder(), sinkNamed = recorder();
    oldRoot->addAppender(sinkRoot);
    // Both old loggers are held across the shutdown, so their addresses stay taken and the
    // comparisons with the new ones are meaningful.
    auto named = NyxLog::logger(str("named"));
    named->addAppender(sinkNamed);

    NyxLog::shutdown();
    auto newRoot = NyxLog::rootLogger();
    EXPECT_NE(newRoot.get(), oldRoot.get());
    EXPECT_EQ(newRoot->level(), Level::Inherit);
    EXPECT_EQ(sinkNamed->closes(), 1);
    // At least one, because emptying a logger beneath the root may close the root's appender as
    // well, as removeAllAppenders does with ancestors.
    EXPECT_GE(sinkRoot->closes(), 1);
    EXPECT_NE(NyxLog::logger(str("named")).get(), named.get());
    // Once nobody holds the old root, a logger kept from before resolves Inherit to silence.
    oldRoot.reset();
    // The old root was set to All, so this would be true while it lived; the weak link from the
    // named logger does not keep it alive.
    EXPECT_FALSE(named->isFatalEnabled());
}

TEST_F(NyxLogLoggerTest, ThreadsLogAndLookUpConcurrently) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::Info);
    auto sink = recorder();
    root->addAppender(sink);
    constexpr int kThreads = 4;
    constexpr int kMessages = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i) {
                // All threads ask for the same two names, so look-ups of a name may meet its first
                // registration. Neither logger has an appender, so the lines meet at the root's
                // sink.
                auto logger = NyxLog::logger(NyxString::make(i % 2 ? "odd" : "even"));
                // Every third message, beginning with 0, goes out at Warn and the others at Info.
                // Both pass the root's level, so 4 threads with 100 messages each must leave 400
                // lines.
                logger->logFormat(i % 3 ? Level::Info : Level::Warn, "thread %d message %d", t, i);
                logger->debug(NyxString::make("dropped"));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    auto const lines = sink->lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kMessages));
    std::vector<int> perThread(kThreads);
    for (auto const& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d message %d\n", &t, &i), 2) << line;
        // sscanf would accept extra text after the second number, so the line is rebuilt from the
        // two numbers and compared whole; text mixed in from another thread shows up here.
        ASSERT_EQ(line, "thread " + std::to_string(t) + " message " + std::to_string(i) + "\n");
        // at() throws on a thread number outside 0 to 3, where the plain index would write beyond
        // the vector.
        ++perThread.at(t);
    }
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kMessages));
}

TEST_F(NyxLogLoggerTest, LogExceptionWritesTheExceptionsText) {
    auto root = NyxLog::rootLogger();
    root->setLevel(Level::Info);
    auto sink = recorder();
    root->addAppender(sink);
    NyxLogErrorEx::logException(NyxFatalException(str("disk full")), root, Level::Error);
    // A check exception keeps its text out of what(); its user message is logged instead.
    NyxLogErrorEx::logException(NyxCheckException("bad index %d", 5), root, Level::Error);
    // Neither this call nor the next adds a line: Debug lies below the root's Info, and an empty
    // logger pointer makes the call do nothing.
    NyxLogErrorEx::logException(NyxFatalException(str("below threshold")), root, Level::Debug);
    NyxLogErrorEx::logException(NyxFatalException(str("no logger")), NyxSharedPtr<NyxLogLogger>(),
                                Level::Error);
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"disk full\n", "bad index 5\n"}));
}

TEST_F(NyxLogLoggerTest, NamedLoggerIsLookedUpAgainOnlyOnceTheRegistryDroppedIt) {
    NyxLogNamedLogger named("FNDTest");
    auto first = named.logger();
    EXPECT_EQ(first.get(), NyxLog::logger(str("FNDTest")).get());
    EXPECT_EQ(named.logger().get(), first.get());
    // With this reference gone the test itself no longer keeps the old logger alive, so after the
    // shutdown the holder has to find the new registry's logger.
    first.reset();
    NyxLog::shutdown();
    auto second = named.logger();
    EXPECT_EQ(second.get(), NyxLog::logger(str("FNDTest")).get());
}

TEST_F(NyxLogLoggerTest, NamedLoggerAnswersForTheRegistrysCurrentLogger) {
    NyxLogNamedLogger named("FNDTest");
    EXPECT_FALSE(named.isEnabledFor(Level::Fatal));
    NyxLog::rootLogger()->setLevel(Level::Info);
    EXPECT_TRUE(named.isEnabledFor(Level::Info));
    EXPECT_FALSE(named.isEnabledFor(Level::Debug));
    // The holder has just answered false for Debug; a level set on the logger itself must replace
    // that answer.
    NyxLog::logger(str("FNDTest"))->setLevel(Level::Debug);
    EXPECT_TRUE(named.isEnabledFor(Level::Debug));

    // Someone keeps the dropped logger alive: the holder still follows the new registry.
    auto kept = named.logger();
    NyxLog::shutdown();
    // The kept logger has its own level Debug and would pass Fatal, so false shows that the answer
    // comes from the new registry, whose root is at Inherit.
    EXPECT_FALSE(named.isEnabledFor(Level::Fatal));
    NyxLog::rootLogger()->setLevel(Level::Warn);
    EXPECT_TRUE(named.isEnabledFor(Level::Warn));
    EXPECT_NE(named.logger().get(), kept.get());

    // The registry released whole, as at the end of the process: nothing is enabled.
    NyxLog::reset(NyxSharedPtr<NyxLog>());
    kept.reset();
    // There is no registry to ask, and the answer must be false rather than a failure. TearDown
    // puts a new registry in place for the next test.
    EXPECT_FALSE(named.isEnabledFor(Level::Fatal));
}

// Readers ask all the time while another thread changes levels and parents and lets parents
// die; each reader must see the final setting within the bound.
TEST_F(NyxLogLoggerTest, LevelAndParentChangesOnAnotherThreadAreSeen) {
    NyxLogNamedLogger named("FNDTest");
    auto leaf = NyxLog::logger(str("FNDTest"));
    std::atomic<bool> writerDone{false};
    std::atomic<int> readersSeeingIt{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            // A reader that never sees the final setting gives up after ten seconds without being
            // counted, so the test fails at the end and does not hang.
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                // Both ways of asking are used on each turn, also while the writer is still busy,
                // so that the reads overlap with the changes.
                bool const viaHolder = named.isEnabledFor(Level::DetailedDebug);
                bool const direct = leaf->isDetailedDebugEnabled() != 0;
                if (writerDone.load() && viaHolder && direct) {
                    ++readersSeeingIt;
                    return;
                }
            }
        });
    for (int i = 0; i < 2000; ++i) {
        // This parent dies at the end of each turn, shortly after leaf was linked to it, so leaf
        // keeps meeting dead parents. The root meanwhile runs through the values 0 to 8.
        NyxSharedPtr<NyxLogLogger> parent(new NyxLogLogger(str("parent")));
        parent->setParent(NyxLog::rootLogger().makeWeak());
        parent->setLevel(i % 2 ? Level::All : Level::Inherit);
        leaf->setParent(parent.makeWeak());
        NyxLog::rootLogger()->setLevel(static_cast<Level>(i % 9));
    }
    // The last parent is dead by now. The root is closed, leaf is linked to it, and only then is
    // the root opened, so the final answer must come from a level change made after the link.
    NyxLog::rootLogger()->setLevel(Level::Off);
    leaf->setParent(NyxLog::rootLogger().makeWeak());
    NyxLog::rootLogger()->setLevel(Level::DetailedDebug);
    // No reader is counted before this point.
    writerDone = true;
    // The readers use this function's locals by reference, so they must have ended before it
    // returns.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(readersSeeingIt.load(), 3);
}

TEST_F(NyxLogLoggerTest, RuntimeLinesReachTheFrameworksLoggers) {
    auto sink = recorder();
    auto threads = NyxLog::logger(str("FNDThreads"));
    threads->addAppender(sink);
    // The logger is at Inherit below a silent root, so even Error is refused and the next call
    // writes nothing.
    EXPECT_FALSE(NyxRuntimeLog::threadsEnabled(NyxRuntimeLogLevel::Error));
    NyxRuntimeLog::threads(NyxRuntimeLogLevel::Error, "silent %d", 1);

    threads->setLevel(Level::Info);
    EXPECT_TRUE(NyxRuntimeLog::threadsEnabled(NyxRuntimeLogLevel::Info));
    EXPECT_FALSE(NyxRuntimeLog::threadsEnabled(NyxRuntimeLogLevel::Debug));
    // The level was set on the threads logger alone; core lines do not pass through it and stay
    // off even at Fatal.
    EXPECT_FALSE(NyxRuntimeLog::coreEnabled(NyxRuntimeLogLevel::Fatal));
    NyxRuntimeLog::threads(NyxRuntimeLogLevel::Warn, "thread %s started", "worker");
    NyxRuntimeLog::threads(NyxRuntimeLogLevel::Debug, "dropped");
    NyxRuntimeLog::core(NyxRuntimeLogLevel::Fatal, "core stays silent");
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"thread worker started\n"});
    // The single Warn line brings the flush, as the sink is attached to the very logger that took
    // it.
    EXPECT_EQ(sink->flushes(), 1);
}

}  // namespace
