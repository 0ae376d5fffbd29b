/*
 * Checks from several threads who gets into the mutexes, and when. A competing thread mostly runs
 * through std::async and its future serves as the signal: pending after a short wait means
 * blocked, ready within the bound means let in. Locks must be released before such a future is
 * destroyed, because its destructor waits for the thread.
 */
#include <gtest/gtest.h>

#include <future>

#include "nyx/Errors/NyxException.h"
#include "nyx/Threads/NyxMutex.h"
#include "nyx/tests/RuntimeTestSupport.h"

using namespace runtime_test;

namespace {

class MutexTest : public RuntimeTest {};

// True when the future is still pending after a short while: the thread behind it is blocked.
template <class T>
bool stillBlocked(std::future<T>& future) {
    return future.wait_for(50ms) == std::future_status::timeout;
}

}  // namespace

TEST_F(MutexTest, TimedWaitKeepsEveryEntryOfTheHolder) {
    NyxSharedPtr<NyxMutex> mutex(new NyxMutex);
    for (int i = 0; i < 3; ++i)
        mutex->lock();
    auto started = std::chrono::steady_clock::now();
    mutex->wait(50);
    // The margin of 5 ms allows for a timer that ends slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 45ms);

    auto other = std::async(std::launch::async, [&] { NyxMutex::NyxLock lock(mutex); });
    // The wait gave up the monitor and must have taken all three entries back: after two unlocks
    // the other thread is still blocked, and the third lets it in.
    mutex->unlock();
    mutex->unlock();
    EXPECT_TRUE(stillBlocked(other));
    mutex->unlock();
    EXPECT_EQ(other.wait_for(bound), std::future_status::ready);
}

TEST_F(MutexTest, NotifyWakesAWaiterThatGetsTheMonitorBack) {
    NyxSharedPtr<NyxMutex> mutex(new NyxMutex);
    bool ready = false;
    auto waiter = std::async(std::launch::async, [&] {
        NyxMutex::NyxLock lock(mutex);
        // The flag is touched only while the monitor is held. Testing it before waiting means a
        // notify sent before this thread arrives is not missed, and a wake-up without the flag
        // leads to another wait.
        while (!ready)
            mutex->wait();
        return ready;
    });
    {
        NyxMutex::NyxLock lock(mutex);
        ready = true;
        mutex->notify();
    }
    ASSERT_EQ(waiter.wait_for(bound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST_F(MutexTest, WaitWithoutHoldingTheMonitorThrows) {
    NyxSharedPtr<NyxMutex> mutex(new NyxMutex);
    EXPECT_THROW(mutex->wait(10), NyxThreadInterruptedException);
    mutex->lock();  // the monitor is unchanged and free
    mutex->unlock();
}

TEST_F(MutexTest, ScopeLockReleasesAMutexWhoseOtherReferencesAreGone) {
    NyxSharedPtr<NyxMutex> mutex(new NyxMutex);
    NyxWeakPtr<NyxMutex> watch(mutex.get());
    {
        NyxMutex::NyxLock lock(mutex);
        // The scope lock is now what keeps the mutex alive; at the brace it must unlock before the
        // last reference goes.
        mutex.reset();
        EXPECT_TRUE(watch.isValid());
    }
    EXPECT_FALSE(watch.isValid());
}

TEST_F(MutexTest, ReadersAreAdmittedWhileAWriterWaits) {
    NyxSharedPtr<NyxSharedMutex> shared(new NyxSharedMutex);
    shared->lock(1);
    shared->lock(1);
    auto writer = std::async(std::launch::async, [&] { NyxSharedMutex::NyxLock lock(shared, 0); });
    EXPECT_TRUE(stillBlocked(writer));
    // Argument 1 asks for shared entry, 0 for exclusive. This entry stays held after its thread
    // ends, so with the two above three are open: two unlocks leave the writer blocked, and the
    // third admits it.
    auto reader = std::async(std::launch::async, [&] { shared->lock(1); });
    EXPECT_EQ(reader.wait_for(bound), std::future_status::ready);
    shared->unlock(1);
    shared->unlock(1);
    EXPECT_TRUE(stillBlocked(writer));
    shared->unlock(1);
    EXPECT_EQ(writer.wait_for(bound), std::future_status::ready);
}

TEST_F(MutexTest, ReleasedWriterLetsEitherTheReadersOrTheNextWriterIn) {
    NyxSharedPtr<NyxSharedMutex> shared(new NyxSharedMutex);
    std::atomic<int> readersIn{0};
    std::atomic<int> writersIn{0};
    std::atomic<bool> overlap{false};
    shared->lock(0);
    auto reader = [&] {
        NyxSharedMutex::NyxLock lock(shared, 1);
        ++readersIn;
        overlap = overlap || writersIn > 0;
        std::this_thread::yield();
        --readersIn;
    };
    auto writer = [&] {
        NyxSharedMutex::NyxLock lock(shared, 0);
        ++writersIn;
        // The writer has already counted itself, so only a value above 1 means a second writer is
        // inside.
        overlap = overlap || readersIn > 0 || writersIn > 1;
        --writersIn;
    };
    auto r1 = std::async(std::launch::async, reader);
    auto r2 = std::async(std::launch::async, reader);
    auto w2 = std::async(std::launch::async, writer);
    EXPECT_TRUE(stillBlocked(w2));
    shared->unlock(0);
    // Whether readers or writer go first is left open; all three must finish.
    for (auto* done : {&r1, &r2, &w2})
        EXPECT_EQ(done->wait_for(bound), std::future_status::ready);
    EXPECT_FALSE(overlap);
}

TEST_F(MutexTest, InterruptedSharedLockWaiterLeavesTheLockUsable) {
    NyxSharedPtr<NyxSharedMutex> shared(new NyxSharedMutex);
    shared->lock(0);
    std::promise<void> aboutToWait;
    std::atomic<bool> interrupted{false};
    NyxSharedPtr<NyxThread> waiter(new NyxThread("waiter"));
    struct Body : NyxRunnable {
        NyxSharedPtr<NyxSharedMutex> shared;
        std::promise<void>* aboutToWait;
        std::atomic<bool>* interrupted;
        void run() override {
            // Signalled just before the lock attempt, so the interrupt may arrive before or during
            // the wait, and must end it in both cases.
            aboutToWait->set_value();
            try {
                NyxSharedMutex::NyxLock lock(shared, 1);
            } catch (NyxThreadInterruptedException const&) {
                *interrupted = true;
            }
        }
    };
    auto* body = new Body;
    // The raw pointers below refer to locals of this test, which outlive the thread because it is
    // joined.
    body->shared = shared;
    body->aboutToWait = &aboutToWait;
    body->interrupted = &interrupted;
    NyxError error;
    waiter->start(NyxSharedPtr<NyxRunnable>(body), 1, error);
    aboutToWait.get_future().wait();
    waiter->interrupt();
    // The exclusive lock is still held, so the waiter can end only through the interrupt.
    waiter->join();
    EXPECT_TRUE(interrupted);
    shared->unlock(0);
    auto reader = std::async(std::launch::async, [&] { NyxSharedMutex::NyxLock lock(shared, 1); });
    EXPECT_EQ(reader.wait_for(bound), std::future_status::ready);
    // A shared entry left behind by the interrupted waiter would keep this writer out.
    auto writer = std::async(std::launch::async, [&] { NyxSharedMutex::NyxLock lock(shared, 0); });
    EXPECT_EQ(writer.wait_for(bound), std::future_status::ready);
}
