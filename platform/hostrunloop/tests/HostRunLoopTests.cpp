#include "platform/hostrunloop/HostRunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A thread that runs its own host run loop until the fixture ends.
class LoopThread {
public:
    LoopThread() {
        std::promise<std::shared_ptr<HostRunLoop>> made;
        auto loop = made.get_future();
        m_thread = std::thread([&made, this] {
            made.set_value(HostRunLoop::current());
            HostRunLoop::current()->run();
            m_ended.set_value();
        });
        m_loop = loop.get();
    }
    ~LoopThread() {
        m_loop->stop();
        m_thread.join();
    }
    HostRunLoop& loop() { return *m_loop; }
    std::shared_ptr<HostRunLoop> shared() { return m_loop; }
    bool endsWithin(std::chrono::milliseconds bound) {
        return m_endedFuture.wait_for(bound) == std::future_status::ready;
    }

private:
    std::shared_ptr<HostRunLoop> m_loop;
    std::promise<void> m_ended;
    std::future<void> m_endedFuture = m_ended.get_future();
    std::thread m_thread;
};

bool readable(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    return ::poll(&wanted, 1, 0) == 1;
}

}  // namespace

TEST(HostRunLoop, PerformsSignalledSourceOnItsOwnThreadAndStopsFromAnotherThread) {
    LoopThread runner;
    std::promise<std::thread::id> performedOn;
    auto source = std::make_shared<HostRunLoopSource>([&] { performedOn.set_value(std::this_thread::get_id()); });
    ASSERT_TRUE(runner.loop().addSource(source));
    source->signal();
    auto performed = performedOn.get_future();
    ASSERT_EQ(performed.wait_for(5s), std::future_status::ready);
    EXPECT_NE(performed.get(), std::this_thread::get_id());
    source->invalidate();
    runner.loop().stop();
    EXPECT_TRUE(runner.endsWithin(5s));
}

TEST(HostRunLoop, StopBeforeRunMakesRunReturnAtOnce) {
    std::promise<std::shared_ptr<HostRunLoop>> made;
    auto loop = made.get_future();
    auto ran = std::async(std::launch::async, [&made] {
        auto own = HostRunLoop::current();
        made.set_value(own);
        own->stop();
        own->run();  // would block without the earlier stop
    });
    auto own = loop.get();
    bool returned = ran.wait_for(5s) == std::future_status::ready;
    if (!returned)
        own->stop();  // lets the thread go, so that the failure is reported
    EXPECT_TRUE(returned);
}

TEST(HostRunLoop, MergesSignalsAndPerformsSourcesByOrder) {
    auto loop = HostRunLoop::current();
    std::vector<int> performed;
    auto late = std::make_shared<HostRunLoopSource>([&] { performed.push_back(2); }, 2);
    auto early = std::make_shared<HostRunLoopSource>([&] { performed.push_back(1); }, 1);
    auto idle = std::make_shared<HostRunLoopSource>([&] { performed.push_back(9); });
    loop->addSource(late);
    loop->addSource(early);
    loop->addSource(idle);
    late->signal();
    late->signal();
    early->signal();
    EXPECT_TRUE(readable(loop->fileDescriptor()));
    loop->dispatch();
    EXPECT_EQ(performed, (std::vector<int>{1, 2}));
    EXPECT_FALSE(readable(loop->fileDescriptor()));
    for (auto const& source : {late, early, idle})
        source->invalidate();
}

TEST(HostRunLoop, SourceSignalledBeforeItIsAddedIsPerformedAtTheNextPass) {
    auto loop = HostRunLoop::current();
    int performed = 0;
    auto source = std::make_shared<HostRunLoopSource>([&] { ++performed; });
    source->signal();
    loop->addSource(source);
    EXPECT_TRUE(readable(loop->fileDescriptor()));
    loop->dispatch();
    EXPECT_EQ(performed, 1);
    source->invalidate();
}

TEST(HostRunLoop, InvalidatedOrRemovedSourceIsNeverPerformed) {
    auto loop = HostRunLoop::current();
    int performed = 0;
    auto removed = std::make_shared<HostRunLoopSource>([&] { ++performed; });
    auto invalidated = std::make_shared<HostRunLoopSource>([&] { ++performed; });
    loop->addSource(removed);
    loop->addSource(invalidated);
    removed->signal();
    invalidated->signal();
    loop->removeSource(removed);
    invalidated->invalidate();
    loop->dispatch();
    EXPECT_EQ(performed, 0);
    EXPECT_FALSE(loop->containsSource(removed));
    EXPECT_FALSE(loop->addSource(invalidated));
}

TEST(HostRunLoop, SourceBelongsToOneLoopAtATime) {
    LoopThread other;
    auto source = std::make_shared<HostRunLoopSource>([] {});
    ASSERT_TRUE(other.loop().addSource(source));
    EXPECT_FALSE(HostRunLoop::current()->addSource(source));
    other.loop().removeSource(source);
    EXPECT_TRUE(HostRunLoop::current()->addSource(source));
    source->invalidate();
}

TEST(HostRunLoop, InvalidateDuringAPerformOnAnotherThreadNeitherWaitsNorPerformsAgain) {
    LoopThread runner;
    std::promise<void> entered;
    std::promise<void> release;
    auto releaseFuture = release.get_future();
    std::atomic<int> performs{0};
    auto source = std::make_shared<HostRunLoopSource>([&] {
        if (++performs == 1) {
            entered.set_value();
            releaseFuture.wait_for(5s);
        }
    });
    runner.loop().addSource(source);
    source->signal();
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    source->signal();
    source->invalidate();  // returns while the perform still runs
    release.set_value();
    runner.loop().stop();
    ASSERT_TRUE(runner.endsWithin(5s));
    EXPECT_EQ(performs.load(), 1);
}

TEST(HostRunLoop, InvalidateFromInsideThePerformReturns) {
    auto loop = HostRunLoop::current();
    std::shared_ptr<HostRunLoopSource> source;
    int performed = 0;
    source = std::make_shared<HostRunLoopSource>([&] {
        ++performed;
        source->invalidate();
    });
    loop->addSource(source);
    source->signal();
    loop->dispatch();
    source->signal();
    loop->dispatch();
    EXPECT_EQ(performed, 1);
}

TEST(HostRunLoop, SignalsFromManyThreadsAreNeverLost) {
    LoopThread runner;
    std::mutex mutex;
    std::condition_variable changed;
    int signalsSent = 0;
    int signalsSeen = 0;  // the count of sent signals when the last perform began
    auto source = std::make_shared<HostRunLoopSource>([&] {
        std::lock_guard lock(mutex);
        signalsSeen = signalsSent;
        changed.notify_all();
    });
    runner.loop().addSource(source);
    std::vector<std::thread> signallers;
    for (int i = 0; i < 4; ++i)
        signallers.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                {
                    std::lock_guard lock(mutex);
                    ++signalsSent;
                }
                source->signal();
            }
        });
    for (auto& thread : signallers)
        thread.join();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return signalsSeen == 4000; }));
    lock.unlock();
    source->invalidate();
}

// A source signalled by a perform on the loop's own thread is performed again: run() makes the
// pass without a wake-up through the descriptor, and dispatch() leaves the descriptor readable
// once, for the outside loop that polls it.
TEST(HostRunLoop, SignalFromAPerformIsPerformedAgainWithoutLosingIt) {
    auto loop = HostRunLoop::current();
    int performs = 0;
    std::shared_ptr<HostRunLoopSource> source;
    source = std::make_shared<HostRunLoopSource>([&] {
        if (++performs < 3)
            source->signal();
        else
            loop->stop();
    });
    loop->addSource(source);
    source->signal();
    loop->run();
    EXPECT_EQ(performs, 3);
    EXPECT_FALSE(readable(loop->fileDescriptor())) << "the passes in run() needed no wake-up";

    performs = 1;
    source->signal();
    loop->dispatch();
    EXPECT_EQ(performs, 2);
    EXPECT_TRUE(readable(loop->fileDescriptor())) << "the signal made during dispatch() is kept";
    loop->dispatch();
    EXPECT_EQ(performs, 3);
    source->invalidate();
}

// A watched descriptor makes the loop's own readable; its watch runs ahead of the sources in the
// pass, and a source it signals is performed in that pass without another wake-up. The watch of
// a descriptor is refused twice, and an ended one is not performed again.
TEST(HostRunLoop, WatchedDescriptorIsPerformedAheadOfTheSourcesOfItsPass) {
    auto loop = HostRunLoop::current();
    loop->dispatch();  // what earlier tests left
    int const watched = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(watched, 0);
    std::vector<char> performed;
    auto source = std::make_shared<HostRunLoopSource>([&] { performed.push_back('s'); });
    loop->addSource(source);
    ASSERT_TRUE(loop->watchDescriptor(watched, [&] {
        std::uint64_t count;
        [[maybe_unused]] ssize_t read = ::read(watched, &count, sizeof count);
        performed.push_back('w');
        source->signal();
    }));
    EXPECT_FALSE(loop->watchDescriptor(watched, [] {}));
    EXPECT_FALSE(readable(loop->fileDescriptor()));

    std::uint64_t one = 1;
    ASSERT_EQ(::write(watched, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_TRUE(readable(loop->fileDescriptor()));
    loop->dispatch();
    EXPECT_EQ(performed, (std::vector<char>{'w', 's'}));
    EXPECT_FALSE(readable(loop->fileDescriptor())) << "the source's signal needed no other pass";

    loop->unwatchDescriptor(watched);
    ASSERT_EQ(::write(watched, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_FALSE(readable(loop->fileDescriptor()));
    loop->dispatch();
    EXPECT_EQ(performed.size(), 2u);
    source->invalidate();
    ::close(watched);
}

namespace {

// An eventfd that a layer enters in a loop's set, edge-triggered, with epoll data of its own.
struct LayerDescriptor {
    explicit LayerDescriptor(int set, std::uint64_t data) : set(set) {
        epoll_event wanted{};
        wanted.events = EPOLLIN | EPOLLET;
        wanted.data.u64 = data;
        EXPECT_EQ(::epoll_ctl(set, EPOLL_CTL_ADD, fd, &wanted), 0);
    }
    ~LayerDescriptor() {
        ::epoll_ctl(set, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
    }
    void makeReady() {
        std::uint64_t one = 1;
        EXPECT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    int const set;
    int const fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

}  // namespace

// What the loop's wait finds on a layer's descriptors is handed to its handler with the layer's
// own data, ahead of the watches, and a source that the handler signals is performed in the same
// pass; the loop's wake-up and its watches are never handed over. One handler at a time, and a
// cleared one is given nothing more.
TEST(HostRunLoop, EventHandlerIsHandedTheLayersEventsAheadOfTheWatches) {
    auto loop = HostRunLoop::current();
    loop->dispatch();  // what earlier tests left
    std::vector<std::uint64_t> performed;
    auto source = std::make_shared<HostRunLoopSource>([&] { performed.push_back(0); });
    loop->addSource(source);
    ASSERT_TRUE(loop->setEventHandler([&](epoll_event const* events, int count) {
        for (int i = 0; i < count; ++i)
            performed.push_back(events[i].data.u64);
        source->signal();
    }));
    EXPECT_FALSE(loop->setEventHandler([](epoll_event const*, int) {}));
    int const watched = ::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_TRUE(loop->watchDescriptor(watched, [&] {
        std::uint64_t count;
        if (::read(watched, &count, sizeof count) > 0)
            performed.push_back(99);
    }));
    LayerDescriptor first(loop->fileDescriptor(), 7);
    LayerDescriptor second(loop->fileDescriptor(), 8);

    loop->wakeUp();
    first.makeReady();
    second.makeReady();
    EXPECT_TRUE(readable(loop->fileDescriptor()));
    loop->dispatch();
    std::sort(performed.begin(), performed.begin() + 2);
    EXPECT_EQ(performed, (std::vector<std::uint64_t>{7, 8, 99, 0}));
    EXPECT_FALSE(readable(loop->fileDescriptor())) << "the pass took every edge and the wake-up";

    loop->clearEventHandler();
    performed.clear();
    first.makeReady();
    loop->dispatch();
    EXPECT_TRUE(performed.empty());
    EXPECT_TRUE(loop->setEventHandler([](epoll_event const*, int) {})) << "the place is free again";
    loop->clearEventHandler();
    loop->unwatchDescriptor(watched);
    ::close(watched);
    source->invalidate();
}

// run() sleeps in the one wait that finds the layer's events, and hands them over on its thread.
TEST(HostRunLoop, RunWakesForTheLayersDescriptorsAndHandsTheirEventsOnItsThread) {
    std::promise<std::pair<std::uint64_t, std::thread::id>> handed;
    std::atomic<bool> once{false};
    LoopThread runner;
    ASSERT_TRUE(runner.loop().setEventHandler([&](epoll_event const* events, int count) {
        if (count > 0 && !once.exchange(true))
            handed.set_value({events[0].data.u64, std::this_thread::get_id()});
    }));
    LayerDescriptor layer(runner.loop().fileDescriptor(), 42);
    layer.makeReady();
    auto result = handed.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    auto const [data, thread] = result.get();
    EXPECT_EQ(data, 42u);
    EXPECT_NE(thread, std::this_thread::get_id());
    runner.loop().clearEventHandler();
}
