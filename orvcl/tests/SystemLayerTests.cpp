/*
 * Checks the system layer piece by piece: locks, events, threads, timers, text conversion, files,
 * settings, and a few small helpers. Concurrent cases start work on another thread and wait for it
 * through futures with a generous bound, so a hang becomes a failed check. Where exact timing
 * matters, a manual clock replaces the real one: the test waits until the worker has read it, then
 * advances it to just before and exactly onto the deadline. Settings tests first create a scratch
 * preference home and then work in it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orvcl/fifo.h"
#include "orvcl/pod.h"
#include "orvcl/sys/clock.h"
#include "orvcl/sys/event.h"
#include "orvcl/sys/files.h"
#include "orvcl/sys/mutex.h"
#include "orvcl/sys/settings.h"
#include "orvcl/sys/system_info.h"
#include "orvcl/sys/text.h"
#include "orvcl/sys/thread.h"
#include "orvcl/sys/timer.h"
#include "orvcl/tests/TestSupport.h"

using namespace orvcl::sys;
using namespace std::chrono_literals;
using orvcl_test::ready;

namespace {

// Whether the future stays unready for a short while: used only to show that something has
// not happened yet.
template <class T>
bool still_pending(std::future<T>& f)
{
    // A deferred task would report deferred and never timeout, so futures from std::async passed
    // here must be launched with launch::async.
    return f.wait_for(30ms) == std::future_status::timeout;
}

} // namespace

TEST(Mutex, HeldThreeTimesNeedsThreeReleases)
{
    mutex m;
    m.acquire();
    m.acquire();
    m.acquire();
    // Needs a second thread: the owner can acquire the mutex again without blocking, as it has
    // just done three times.
    auto other = std::async(std::launch::async, [&] {
        m.acquire();
        m.release();
    });
    m.release();
    m.release();
    // Two of three releases leave one hold, so the other thread must still be blocked.
    EXPECT_TRUE(still_pending(other));
    m.release();
    EXPECT_TRUE(ready(other));
}

TEST(Event, WaitOfZeroReportsAndConsumesTheSignal)
{
    event automatic(false);
    // A wait of 0 polls: it reports the present state without blocking.
    EXPECT_FALSE(automatic.wait(0));
    automatic.set();
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0)) << "an auto-reset event clears on a successful wait";

    event manual(true);
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0)) << "a manual-reset event stays signalled";
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

TEST(Event, AutoResetReleasesOneOfTwoWaitersAndTheOtherTimesOut)
{
    event e(false);
    auto first = std::async(std::launch::async, [&] { return e.wait(300); });
    auto second = std::async(std::launch::async, [&] { return e.wait(300); });
    // May come before either thread is waiting. The signal is then kept until a wait consumes it,
    // so one waiter still succeeds.
    e.set();
    ASSERT_TRUE(ready(first));
    ASSERT_TRUE(ready(second));
    EXPECT_EQ(1, int(first.get()) + int(second.get()));
}

TEST(Event, TimedWaitEndsWhenTheIntervalClockPassesTheDeadline)
{
    event e(false);
    std::future<bool> waiter; // declared first: the real clock is back before it is joined
    scoped_manual_clock clock;
    waiter = std::async(std::launch::async, [&] { return e.wait(500); });
    // The waiter must have read the clock before it is advanced; otherwise its 500 ms would be
    // counted from the later time and the steps below would miss the deadline.
    ASSERT_TRUE(orvcl_test::read_since(clock, 0));
    clock.advance(499ms);
    EXPECT_TRUE(still_pending(waiter));
    clock.advance(1ms);
    ASSERT_TRUE(ready(waiter));
    EXPECT_FALSE(waiter.get());
}

TEST(Event, TimedWaitOnTheRealClockLastsAboutItsTime)
{
    event e(false);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(100));
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The lower bound is strict, since a wait must not end early; the upper one is loose to allow
    // for a busy machine.
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
}

TEST(Thread, FunctorRunsOnAnotherThreadAndIsWaitedForByItsDestructor)
{
    std::atomic<bool> ran{false};
    std::thread::id worker;
    {
        thread_functor t([&] {
            // A plain variable is enough here: the functor's destructor waits for the thread
            // before the test reads it.
            worker = std::this_thread::get_id();
            ran = true;
        });
    }
    EXPECT_TRUE(ran);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(Thread, ExceptionLeavingTheFunctionIsLoggedAndTheThreadEnds)
{
    orvcl_test::CapturedLog log;
    {
        // The functor is destroyed at the end of this block and waits for its function, so the log
        // line is written before it is looked for.
        thread_functor t([] { throw std::runtime_error("worker broke"); });
    }
    EXPECT_TRUE(log.contains("thread function failed: worker broke"));
}

TEST(Thread, AFunctorDestroyedByItsOwnFunctionEndsSafely)
{
    std::promise<void> assigned;
    std::promise<void> finished;
    auto ended = finished.get_future();
    std::unique_ptr<thread_functor> self;
    // The new thread may run before the assignment to self is finished. It therefore waits for the
    // promise below, without which it could reset a pointer that is still empty. The future is
    // shared so that the lambda can be copied.
    self = std::make_unique<thread_functor>([&self, owned = assigned.get_future().share(), &finished] {
        if (owned.wait_for(orvcl_test::bound) != std::future_status::ready)
            return;
        self.reset(); // cannot wait for itself: the thread ends on its own
        finished.set_value();
    });
    assigned.set_value();
    ASSERT_TRUE(ready(ended));
}

// Threads come from a set that keeps finished ones waiting for more work: a thread started while
// every kept one is busy gets a thread of its own at once, however many run, and a thread started
// after others ended runs too.
TEST(Thread, EveryStartedFunctorRunsAtOnceWhetherKeptThreadsAreBusyOrIdle)
{
    constexpr int s_together = 40; // more than are ever kept waiting
    // The second round starts after every function of the first has ended, so it covers starting
    // threads when finished ones are waiting.
    for (int round = 0; round < 2; ++round) {
        std::mutex lock;
        std::condition_variable changed;
        int started = 0;
        bool released = false;
        std::vector<std::unique_ptr<thread_functor>> threads;
        for (int i = 0; i < s_together; ++i)
            threads.push_back(std::make_unique<thread_functor>([&] {
                std::unique_lock hold(lock);
                ++started;
                changed.notify_all();
                // Waiting gives up the lock, which lets the other functions in to count
                // themselves.
                changed.wait_for(hold, 2 * orvcl_test::bound, [&] { return released; }); // outlasts the test's wait
            }));
        {
            std::unique_lock hold(lock);
            // No function returns before the release, so the count reaches 40 only if all 40 are
            // running at the same time.
            EXPECT_TRUE(changed.wait_for(hold, orvcl_test::bound, [&] { return started == s_together; }))
                << "round " << round << ": " << started << " of " << s_together << " ran together";
            // Set whether or not the check above held, so that the functions end promptly after a
            // failure too.
            released = true;
            changed.notify_all();
        }
        threads.clear(); // each destructor waits for its function's end
    }
}

TEST(Timer, OneShotCallsOnceOnItsOwnThreadAfterTheDelay)
{
    // Installed before the timer is made, so that the timer's delay is measured on this clock.
    scoped_manual_clock clock;
    std::promise<std::thread::id> called;
    auto when = called.get_future();
    std::atomic<int> calls{0};
    // The callback has no captures and gets its state through one pointer. The context is declared
    // before the timer and so outlives it.
    struct context {
        std::promise<std::thread::id>* called;
        std::atomic<int>* calls;
    } ctx{&called, &calls};
    timer t(60000, [](void* arg) {
        auto* c = static_cast<context*>(arg);
        // Only the first call sets the promise, because setting it twice would throw; extra calls
        // still show in the counter.
        if (++*c->calls == 1)
            c->called->set_value(std::this_thread::get_id());
    }, &ctx, false);
    ASSERT_TRUE(orvcl_test::read_since(clock, 0));
    clock.advance(59999ms);
    EXPECT_TRUE(still_pending(when));
    clock.advance(1ms);
    ASSERT_TRUE(ready(when));
    EXPECT_NE(when.get(), std::this_thread::get_id());
    // Another full delay passes, which would bring a second call if the timer repeated.
    clock.advance(60000ms);
    EXPECT_EQ(1, calls.load());
}

TEST(Timer, DestroyedBeforeItsDelayCallsNothing)
{
    std::atomic<int> calls{0};
    {
        // The delay is far longer than the life of this block, so a call could come only from
        // destroying the timer early.
        timer t(60000, [](void* arg) { ++*static_cast<std::atomic<int>*>(arg); }, &calls, false);
    }
    EXPECT_EQ(0, calls.load());
}

TEST(Timer, RepeatingCallsUntilDestroyed)
{
    std::atomic<int> calls{0};
    std::promise<void> third;
    struct context {
        std::atomic<int>* calls;
        std::promise<void>* third;
    } ctx{&calls, &third};
    auto done = third.get_future();
    {
        timer t(1, [](void* arg) {
            auto* c = static_cast<context*>(arg);
            // The timer may fire again before it is destroyed, so the promise is set on exactly
            // the third call.
            if (++*c->calls == 3)
                c->third->set_value();
        }, &ctx, true);
        ASSERT_TRUE(ready(done));
    }
    const int after = calls.load();
    EXPECT_GE(after, 3);
    EXPECT_EQ(after, calls.load()) << "no call after the destructor";
}

TEST(Text, PercentEncoding)
{
    // Letters, "/" and "~" pass through; a space becomes %20 and the byte e9 becomes %e9, with
    // lower-case hex digits.
    EXPECT_EQ("a/b~c%20d%e9", escape_url("a/b~c d\xe9"));
    // The length is given because the text begins with a NUL, at which a plain C string would end.
    EXPECT_EQ("%00%0a%25%2b", escape_url(std::string("\0\n%+", 4)));
    EXPECT_EQ("", escape_url(""));

    struct {
        const char* escaped;
        std::string plain;
    } const cases[] = {
        {"a%20b%E9%e9", "a b\xe9\xe9"},
        {"a+b", "a+b"},
        {"abc%4", "abc"},        // fewer than two characters after "%": the rest is dropped
        {"abc%", "abc"},
        {"%zz%4g", "%zz%4g"},    // not hex digits: kept as they are
        {"a%00b", "a%00b"},      // never a NUL
        {"100%25", "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plain, unescape_url(c.escaped)) << c.escaped;

    for (const char* digits : {"0", "9", "a", "F"})
        EXPECT_NE(-1, get_hex_value(digits[0]));
    EXPECT_EQ(15, get_hex_value('f'));
    EXPECT_EQ(-1, get_hex_value('g'));
}

TEST(Text, FileExtension)
{
    // Only the last dot counts, and the result includes it. A dot in first place marks a hidden
    // file and starts no extension.
    EXPECT_EQ(".gz", get_file_ext("archive.tar.gz"));
    EXPECT_EQ("", get_file_ext("README"));
    EXPECT_EQ("", get_file_ext(".profile"));
    EXPECT_EQ(".", get_file_ext("name."));
}

TEST(Text, Utf8AndUtf16Conversions)
{
    struct {
        const char* utf8;
        std::u16string utf16;
    } const valid[] = {
        {"abc", u"abc"},
        {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"}, // beyond U+FFFF: a surrogate pair
    };
    for (const auto& c : valid) {
        char16_t wide[32];
        // The conversion returns the caller's buffer and ends the text with a zero, on which the
        // comparison below relies.
        ASSERT_EQ(wide, Utf8ToUnicode(c.utf8, wide));
        EXPECT_EQ(c.utf16, std::u16string(wide)) << c.utf8;
        char narrow[32];
        ASSERT_EQ(narrow, UnicodeToUtf8(c.utf16.c_str(), narrow, sizeof narrow));
        EXPECT_STREQ(c.utf8, narrow);
    }

    struct {
        const char* utf8;
        std::u16string utf16;
    } const invalid[] = {
        {"a\xe2\x82", u"a\ufffd\ufffd"},       // truncated at the end
        {"\xc3(", u"\ufffd("},                 // missing continuation
        {"\xc0\xaf", u"\ufffd\ufffd"},         // overlong
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"}, // encoded surrogate
        {"\xff", u"\ufffd"},
    };
    // Each byte that cannot be decoded gives one U+FFFD, and decoding resumes at the next byte:
    // after a lone c3 the "(" is kept.
    for (const auto& c : invalid) {
        char16_t wide[32];
        Utf8ToUnicode(c.utf8, wide);
        EXPECT_EQ(c.utf16, std::u16string(wide)) << c.utf8;
    }

    char narrow[8];
    // 0xD800 is the first half of a surrogate pair and needs a second half after it; "b" is not
    // one, so U+FFFD takes its place.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    UnicodeToUtf8(lone, narrow, sizeof narrow);
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_STREQ("a\xef\xbf\xbd" "b", narrow);
    // Of 5 bytes "abc" takes 3, leaving 2; the euro sign needs 3 and the closing zero 1, so it is
    // left out whole.
    UnicodeToUtf8(u"abc\u20ac", narrow, 5);
    EXPECT_STREQ("abc", narrow) << "stops before a character that does not fit";

    EXPECT_EQ(nullptr, Utf8ToUnicode(nullptr, nullptr));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00; the wide string holds the pair as two elements.
    EXPECT_EQ(L"\u00e9\xD83D\xDE00", str_to_sysstr("\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ("\xc3\xa9\xf0\x9f\x98\x80", sysstr_to_str(L"\u00e9\xD83D\xDE00"));
    EXPECT_EQ("\xf0\x9f\x98\x80", sysstr_to_str(std::wstring(1, wchar_t(0x1F600))))
        << "a wide element beyond U+FFFF is one whole character, not cut to 16 bits";
    // 0x110000 is one past the last Unicode code point, 0x10FFFF, so it is written as U+FFFD.
    EXPECT_EQ("a\xef\xbf\xbd", sysstr_to_str(std::wstring{L'a', wchar_t(0x110000)}));
}

TEST(Pod, CopyTakesExactlyLengthBytes)
{
    const char text[] = "abcdef";
    EXPECT_EQ("abc", orvcl::pod::copy(tag_pod_string{3, text}));
    // A null pointer gives an empty string even though the length says 3.
    EXPECT_EQ("", orvcl::pod::copy(tag_pod_string{3, nullptr}));
    EXPECT_EQ("", orvcl::pod::copy(tag_pod_string{0, text}));
}

TEST(Files, PathsSplitAtSlash)
{
    orvcl_test::TempDir dir;
    const std::string file = dir.path() + "/logs/media.log";
    // What follows the last slash is taken as a file name, so only the folder "logs" is looked for
    // below. A path with no slash names no folder and fails.
    ASSERT_TRUE(CreatePath(file));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/logs"));
    EXPECT_TRUE(CreatePath(file)) << "an existing folder is fine";
    EXPECT_FALSE(CreatePath("no-folder-here"));

    EXPECT_TRUE(IsWritable(dir.path()));
    // The writability check must leave no probe file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/WriteCheck.tmp"));
    EXPECT_FALSE(IsWritable(dir.path() + "/missing"));

    // The temporary stream closes at the end of this statement, so all ten bytes are in the file
    // before its size is read.
    std::ofstream(file) << "0123456789";
    EXPECT_EQ(10, GetFileSize(file));
    EXPECT_EQ(-1, GetFileSize(dir.path() + "/missing"));
    // The limit itself is allowed: 10 bytes do not exceed 10 and the file stays, but they exceed 9
    // and it goes.
    EXPECT_FALSE(DeleteIfSizeExceeds(file, 10));
    EXPECT_TRUE(DeleteIfSizeExceeds(file, 9));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Settings, ValuesLiveDirectlyUnderTheirKeys)
{
    // Created before any settings object, so that the values written here go to the scratch home.
    orvcl_test::ScratchPreferences preferences;
    settings call_service("CallService");
    int value = 0;
    // False means that nothing was stored; the output still receives the default, 90.
    EXPECT_FALSE(call_service.GetIntValue("Session Timer", value, 90));
    EXPECT_EQ(90, value);
    ASSERT_TRUE(call_service.SetIntValue("Session Timer", 3600));
    EXPECT_TRUE(settings("Connection").GetIntValue("Session Timer", value, 90)) << "the section name is no part of the key";
    EXPECT_EQ(3600, value);

    std::string text;
    EXPECT_FALSE(call_service.GetStringValue("Server", text, "fallback"));
    EXPECT_EQ("fallback", text);
    ASSERT_TRUE(call_service.SetStringValue("Server", "sip.example"));
    // A null text reports success but changes nothing: the value set just before is read back
    // below.
    EXPECT_TRUE(call_service.SetStringValue("Server", nullptr));
    EXPECT_TRUE(call_service.GetStringValue("Server", text, nullptr));
    EXPECT_EQ("sip.example", text);
    EXPECT_FALSE(call_service.GetIntValue("Server", value, 7)) << "a text is not a number";
    EXPECT_EQ(7, value);

    ASSERT_TRUE(call_service.DeleteValue("Server"));
    EXPECT_FALSE(call_service.GetStringValue("Server", text, nullptr));
    EXPECT_FALSE(call_service.EnumValue(0, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(Settings, LocaleAndConnectionKind)
{
    orvcl_test::ScratchPreferences preferences;
    int kind = 0;
    EXPECT_EQ("unknown", get_connection_type(kind));
    EXPECT_EQ(-1, kind);
    EXPECT_EQ("us", get_intl());

    settings store;
    store.SetIntValue("Internet Connection", 2);
    // Written through a settings object with no section name, yet found by the free functions,
    // since sections are no part of a key.
    store.SetStringValue("intl", "fr");
    EXPECT_EQ("lan", get_connection_type(kind));
    EXPECT_EQ(2, kind);
    EXPECT_EQ("fr", get_intl());
}

TEST(SystemInfo, QueriesAndCompareAndSwap)
{
    EXPECT_GE(get_cpu_speed(), 0);
    const std::string version = get_os_version();
    EXPECT_NE(std::string::npos, version.find('-'));
    std::string name;
    EXPECT_TRUE(GetSystemUserName(name));
    EXPECT_EQ("dummy", name);

    volatile std::int32_t word = 5;
    // The arguments are the expected value, then the new one. The word holds 5, so expecting 4
    // fails and leaves it for the next call to change to 6.
    EXPECT_FALSE(cas(&word, 4, 6));
    EXPECT_TRUE(cas(&word, 5, 6));
    EXPECT_EQ(6, word);

    int a = 0, b = 0;
    void* volatile slot = &a;
    EXPECT_TRUE(cas(&slot, &a, &b));
    EXPECT_TRUE(cas(&slot, &a, &b)) << "the slot already holds the new value";
    // The slot holds &b, which is neither the expected &a nor the new null, so this call fails.
    EXPECT_FALSE(cas(&slot, &a, nullptr));
}

TEST(Fifo, FirstInFirstOutAcrossThreads)
{
    orvcl::fifo<int> items;
    // An empty queue answers at once with a result that tests false; it does not wait for an item.
    EXPECT_FALSE(items.pop());
    auto producer = std::async(std::launch::async, [&] {
        for (int i = 1; i <= 3; ++i)
            items.push(i);
    });
    ASSERT_TRUE(ready(producer));
    // Reports that items are there without taking one, as the three pops below still find them
    // all.
    EXPECT_TRUE(items.wait(0));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(i, items.pop());
    EXPECT_TRUE(items.empty());
}
