/*
 * Checks threads from start to destruction: ids, results, joining, detaching and above all
 * interrupts, followed by an executor with its own worker and the stack trace functions. Thread
 * bodies are mostly lambdas started through startWith, and promises and futures order the steps
 * between test and thread. An interrupt stays with its thread until something takes it: a monitor
 * wait throws, a sleep returns an error, and isInterrupted answers 1 once. Waits limited by bound
 * keep a failing case from hanging there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "nyx/Errors/NyxException.h"
#include "nyx/Threads/NyxExecutionThread.h"
#include "nyx/Threads/OrvBTrace.h"
#include "nyx/tests/RuntimeTestSupport.h"

using namespace runtime_test;

namespace {

class ThreadTest : public RuntimeTest {};

NyxError const none(NyxCommonErrors::FND_none);

// A runnable that runs a function object on the started thread.
class Body : public NyxRunnable {
public:
    explicit Body(std::function<void()> body) : m_body(std::move(body)) {}
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Starts the body on a new thread and returns once start has returned. A joinable value of 0
// starts it detached. Whatever the body captures by reference must outlive the thread, so such
// callers join it or wait for its last signal before they leave.
NyxSharedPtr<NyxThread> startWith(std::function<void()> body, int joinable = 1, char const* name = "test") {
    NyxSharedPtr<NyxThread> thread(new NyxThread(name));
    NyxError error;
    thread->start(NyxSharedPtr<NyxRunnable>(new Body(std::move(body))), joinable, error);
    EXPECT_EQ(error, none);
    return thread;
}

// The argument is read on the started thread, so the int behind it has to live until that thread
// has been joined.
int returnArgument(void* argument) { return *static_cast<int*>(argument); }

// A thread that waits on a monitor until interrupted, reporting how its wait ended.
struct InterruptibleWaiter {
    // The started thread uses this object through its this pointer, so the object must stay alive
    // until the thread is joined.
    NyxSharedPtr<NyxMutex> mutex{new NyxMutex};
    std::promise<void> waiting;
    std::promise<bool> ended;  // true when the wait threw the interruption

    NyxSharedPtr<NyxThread> start() {
        return startWith([this] {
            NyxMutex::NyxLock lock(mutex);
            // Signalled with the mutex held but before the wait begins. An interrupt that falls in
            // between is not lost: it stays pending and ends the wait as soon as it starts.
            waiting.set_value();
            try {
                // A wait that returns without an interrupt just begins again, so only the
                // exception leads out of the loop.
                for (;;)
                    mutex->wait();
            } catch (NyxThreadInterruptedException const&) {
                ended.set_value(true);
            }
        });
    }
};

}  // namespace

TEST_F(ThreadTest, ThreadIdIsKnownWhenStartReturns) {
    std::promise<long long> inside;
    NyxSharedPtr<NyxThread> thread(new NyxThread("ids"));
    // An id of 0 stands for a thread that has not been started.
    EXPECT_EQ(thread->threadId(), 0);
    EXPECT_FALSE(thread->hasStarted());
    NyxError error;
    thread->start(NyxSharedPtr<NyxRunnable>(new Body([&] { inside.set_value(NyxThread::getCurrentThreadId()); })), 1,
                  error);
    long long id = thread->threadId();
    EXPECT_NE(id, 0);
    // The id that the thread sees for itself must match the one its object gave right after start.
    EXPECT_EQ(inside.get_future().get(), id);
    thread->join();
}

TEST_F(ThreadTest, JoinReturnsAfterTheFunctionWithItsResult) {
    int argument = 17;
    NyxSharedPtr<NyxThread> thread(new NyxThread(returnArgument, &argument, "function"));
    NyxError error;
    thread->start(1, error);
    thread->join();
    EXPECT_EQ(thread->threadResult(), 17);
    EXPECT_EQ(thread->threadArgument(), &argument);
}

TEST_F(ThreadTest, JoiningADetachedThreadReturnsAtOnce) {
    std::promise<void> release;
    auto released = release.get_future().share();
    // The thread is held back until released, so it is still running when join is called. The
    // future is captured by value because a detached thread can outlive the test's locals.
    auto thread = startWith([released] { released.wait_for(bound); }, 0);
    // Joining on another thread turns a join that blocks into a failed wait instead of a stuck
    // test.
    auto join = std::async(std::launch::async, [&] { thread->join(); });
    EXPECT_EQ(join.wait_for(bound), std::future_status::ready);
    release.set_value();
}

TEST_F(ThreadTest, TwoJoinersBothReturnAfterTheEnd) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> ended{false};
    auto thread = startWith([released, &ended] {
        released.wait_for(bound);
        ended = true;
    });
    // Each joiner reads the flag after its join returns, so true shows that the body had finished
    // by then.
    auto first = std::async(std::launch::async, [&] { thread->join(); return ended.load(); });
    auto second = std::async(std::launch::async, [&] { thread->join(); return ended.load(); });
    // While the body is held back, a joiner must still be waiting.
    EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
}

TEST_F(ThreadTest, MisuseIsACheckFailure) {
    NyxSharedPtr<NyxThread> unstarted(new NyxThread);
    EXPECT_THROW(unstarted->join(), NyxCheckException);
    EXPECT_THROW(unstarted->interrupt(), NyxCheckException);
    auto thread = startWith([] {});
    NyxError error;
    // A plain EXPECT_THROW would not see the message. The text is the failed condition itself, so
    // renaming that field in the thread class changes what is expected here.
    try {
        thread->start(1, error);
        ADD_FAILURE() << "a second start went through";
    } catch (NyxCheckException const& failure) {
        EXPECT_STREQ(failure.userMessage()->toUTF8()->data(), "m_thread == 0");
    }
    // The refused second start leaves the first one intact, and the thread can still be joined.
    thread->join();
}

TEST_F(ThreadTest, InterruptEndsAMonitorWaitAndAnUncaughtOneEndsTheThreadQuietly) {
    InterruptibleWaiter waiter;
    auto thread = waiter.start();
    waiter.waiting.get_future().wait();
    thread->interrupt();
    auto ended = waiter.ended.get_future();
    ASSERT_EQ(ended.wait_for(bound), std::future_status::ready);
    EXPECT_TRUE(ended.get());
    thread->join();

    // The capture has to exist before the thread starts, so that the line logged at its end is
    // caught.
    LogCapture log;
    NyxSharedPtr<NyxMutex> mutex(new NyxMutex);
    auto uncaught = startWith(
        [mutex] {
            NyxMutex::NyxLock lock(mutex);
            for (;;)
                mutex->wait();
        },
        1, "sleeper");
    // There is no wait for the sleeper to reach its monitor; an interrupt that comes early is kept
    // and ends the first wait.
    uncaught->interrupt();
    // The log is checked only after joining, when the thread has finished and written its line.
    uncaught->join();
    EXPECT_TRUE(log.contains("Thread sleeper interrupted"));
}

TEST_F(ThreadTest, InterruptInsideACriticalSectionWaitsForTheOutermostEnd) {
    std::promise<void> inside;
    std::promise<void> innerClosed;
    std::promise<void> asked;
    auto askedFuture = asked.get_future().share();
    std::promise<bool> interruptedAfterInner;
    std::promise<bool> interruptedAfterOuter;
    auto thread = startWith([&, askedFuture] {
        {
            // Two nested sections are open when the interrupt arrives. Closing the inner one must
            // not let it through; only the end of the outer one does.
            NyxThread::NyxCriticalSection outer;
            {
                NyxThread::NyxCriticalSection inner;
                inside.set_value();
                askedFuture.wait_for(bound);
            }
            // Asked while the outer section is open, this must answer 0 and also leave the
            // interrupt pending for the next question.
            interruptedAfterInner.set_value(NyxThread::isInterrupted() != 0);
        }
        interruptedAfterOuter.set_value(NyxThread::isInterrupted() != 0);
    });
    inside.get_future().wait();
    thread->interrupt();
    // Sent after the interrupt, so the thread leaves its inner section only once the interrupt has
    // been made.
    asked.set_value();
    EXPECT_FALSE(interruptedAfterInner.get_future().get());
    EXPECT_TRUE(interruptedAfterOuter.get_future().get());
    thread->join();
}

TEST_F(ThreadTest, DeliveredInterruptIsReportedOnceAndRepeatsAreIgnoredUntilThen) {
    std::promise<void> ready;
    std::promise<void> interrupted;
    auto interruptedFuture = interrupted.get_future().share();
    std::promise<std::vector<int>> seen;
    NyxSharedPtr<NyxThread> thread;
    thread = startWith([&, interruptedFuture] {
        ready.set_value();
        interruptedFuture.wait_for(bound);
        // Two interrupts were made before this point but count as one: the first question answers
        // 1 and uses it up, the second answers 0. The sleep then ends without error, which adds
        // the last 1.
        std::vector<int> answers{NyxThread::isInterrupted(), NyxThread::isInterrupted()};
        NyxError error;
        NyxThread::sleepMilliseconds(1, error);  // no interrupt left for the sleep
        answers.push_back(error == none);
        seen.set_value(answers);
    });
    ready.get_future().wait();
    thread->interrupt();
    thread->interrupt();
    interrupted.set_value();
    EXPECT_EQ(seen.get_future().get(), (std::vector<int>{1, 0, 1}));
    thread->join();
}

TEST_F(ThreadTest, InterruptedSleepReportsUnknownErrorAndSleepsAreGuarded) {
    std::promise<void> sleeping;
    std::promise<NyxError> result;
    auto thread = startWith([&] {
        sleeping.set_value();
        NyxError error;
        // Sixty seconds is meant to be far longer than bound, so a result in time can only come
        // from the interrupt.
        NyxThread::sleepSeconds(60, error);
        result.set_value(error);
    });
    sleeping.get_future().wait();
    thread->interrupt();
    auto slept = result.get_future();
    ASSERT_EQ(slept.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(slept.get(), NyxError(NyxCommonErrors::FND_commonUnknownError));
    thread->join();

    NyxError earlier(NyxCommonErrors::FND_netConnectionTimeout);
    auto started = std::chrono::steady_clock::now();
    // A sleep given an error that is already set returns at once and leaves that error as it was.
    NyxThread::sleepSeconds(60, earlier);
    EXPECT_LT(std::chrono::steady_clock::now() - started, bound);
    EXPECT_EQ(earlier, NyxError(NyxCommonErrors::FND_netConnectionTimeout));
}

TEST_F(ThreadTest, ThreadOutlivesItsOwnersReferenceAndDiesOnItself) {
    struct Watched : NyxThread {
        // Points to a promise in the test, which must outlive this object; the test makes sure by
        // waiting for the destructor's signal.
        std::promise<long long>* destroyedOn;
        std::shared_future<void> release;
        void run() override { release.wait_for(bound); }
        ~Watched() override { destroyedOn->set_value(NyxThread::getCurrentThreadId()); }
    };
    std::promise<long long> destroyedOn;
    std::promise<void> release;
    long long id;
    {
        NyxSharedPtr<Watched> thread(new Watched);
        thread->destroyedOn = &destroyedOn;
        thread->release = release.get_future().share();
        NyxError error;
        thread->start(0, error);
        // Read while the test still holds a reference; after this block only the running thread
        // keeps the object alive.
        id = thread->threadId();
    }
    // Released only once the test's reference is gone, so the object is destroyed at the thread's
    // own end, and the ids compared below must match.
    release.set_value();
    auto destroyed = destroyedOn.get_future();
    ASSERT_EQ(destroyed.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(destroyed.get(), id);
}

TEST_F(ThreadTest, ForeignThreadsHaveNoThreadObject) {
    // A std::thread is unknown to the thread class: there is no current object and no interrupt,
    // yet it still has an id.
    std::thread foreign([] {
        EXPECT_FALSE(NyxThread::getCurrentThread().makeStrong().get());
        EXPECT_EQ(NyxThread::isInterrupted(), 0);
        EXPECT_NE(NyxThread::getCurrentThreadId(), 0);
    });
    foreign.join();
    std::promise<bool> own;
    auto thread = startWith([&] {
        auto self = NyxThread::getCurrentThread().makeStrong();
        own.set_value(self.get() && self->threadId() == NyxThread::getCurrentThreadId());
    });
    EXPECT_TRUE(own.get_future().get());
    thread->join();
}

TEST_F(ThreadTest, ExecutionThreadRunsEachTaskOnItsWorker) {
    struct Task : NyxThreadTaskBase {
        // A plain field read by the test right after execute, without waiting, so the test relies
        // on execute returning only when the task has run.
        long long ranOn = 0;
        void runTask() override { ranOn = NyxThread::getCurrentThreadId(); }
    };
    NyxSharedPtr<NyxExecutionThread> executor(new NyxExecutionThread("executor"));
    NyxSharedPtr<Task> first(new Task);
    NyxSharedPtr<Task> second(new Task);
    // The executor is given only weak references; the tasks stay alive through the test's own
    // pointers.
    executor->execute(NyxWeakPtr<NyxThreadTaskBase>(first.get()));
    executor->execute(NyxWeakPtr<NyxThreadTaskBase>(second.get()));
    EXPECT_NE(first->ranOn, 0);
    EXPECT_NE(first->ranOn, NyxThread::getCurrentThreadId());
    // Both tasks must run on the same worker, which is not the calling thread.
    EXPECT_EQ(second->ranOn, first->ranOn);
}

TEST(Backtrace, FramesAreCapturedAndFormattedWhateverTheirNumber) {
    // A limit of 0 still gives an array to be freed, holding nothing but the end mark, a frame
    // whose return address is 0.
    OrvBFrame* none = OrvBTraceLimit(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0].returnAddress, 0u);
    char* empty = OrvBFormat(none);
    EXPECT_STREQ(empty, "");
    OrvBFormatFree(empty);
    OrvBFree(none);

    OrvBFrame* trace = OrvBTrace();
    ASSERT_NE(trace, nullptr);
    size_t frames = 0;
    while (trace[frames].returnAddress != 0)
        ++frames;
    EXPECT_GT(frames, 2u);
    // Repeat the trace's frames so that the text needs far more than the first 2048 bytes.
    std::vector<OrvBFrame> many;
    // Appends whole copies of the trace until there are at least 200 frames: with 30 frames, seven
    // copies make 210.
    while (many.size() < 200)
        many.insert(many.end(), trace, trace + frames);
    // The formatter gets no length, so the list needs its own end mark.
    many.push_back(OrvBFrame{0, 0});
    char* text = OrvBFormat(many.data());
    ASSERT_NE(text, nullptr);
    std::string formatted(text);
    EXPECT_GT(formatted.size(), 2048u);
    // One line per frame; the end mark is not printed, hence the minus one.
    EXPECT_EQ(std::count(formatted.begin(), formatted.end(), '\n'), static_cast<long>(many.size() - 1));
    EXPECT_EQ(formatted.rfind("#", 0), 0u);
    OrvBFormatFree(text);
    OrvBFree(trace);

    // Any depth may be asked for (the leak checker takes it from the environment): the stack is
    // walked as deep as it goes.
    for (unsigned int deepest : {2147483647u, 4294967295u}) {
        // The second limit is the largest unsigned int, where adding one for the end mark would
        // wrap round to 0.
        OrvBFrame* whole = OrvBTraceLimit(deepest);
        ASSERT_NE(whole, nullptr) << deepest;
        size_t found = 0;
        while (whole[found].returnAddress != 0)
            ++found;
        // One frame fewer is allowed, as this trace is taken through a different call than the
        // first.
        EXPECT_GE(found, frames - 1) << deepest;
        OrvBFree(whole);
    }
}

TEST_F(ThreadTest, AnInterruptedThreadStillStartsAnotherAndKeepsItsInterrupt) {
    std::promise<void> ready;
    std::promise<void> interrupted;
    std::promise<std::vector<bool>> outcome;  // started, then the interrupt still there
    auto thread = startWith([&, asked = interrupted.get_future().share()] {
        ready.set_value();
        asked.wait_for(bound);
        bool started = false;
        try {
            // The interrupt is already pending here. If starting a thread threw it, started would
            // stay false.
            started = startWith([] {}, 0)->threadId() != 0;
        } catch (NyxThreadInterruptedException const&) {
        }
        bool kept = false;
        NyxSharedPtr<NyxMutex> mutex(new NyxMutex);
        NyxMutex::NyxLock hold(mutex);
        try {
            // A short wait used as a probe: it throws only if the interrupt is still pending,
            // which shows that starting the other thread did not use it up.
            mutex->wait(1);
        } catch (NyxThreadInterruptedException const&) {
            kept = true;
        }
        outcome.set_value({started, kept});
    });
    ready.get_future().wait();
    thread->interrupt();
    interrupted.set_value();
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::vector<bool>{true, true}));
    thread->join();
}
