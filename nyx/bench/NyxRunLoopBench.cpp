// Posting to a run loop against boost.asio's io_context::post, and the lateness of timers.
//
// Both posting benchmarks hand work from the benchmark's thread to one other thread that runs it;
// each measures its own rate from the first post until the last piece of work has run, and the
// pair is reported with the ratio of the two rates.

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Events/NyxEventEmitter.h"
#include "nyx/Events/NyxEventListener.h"
#include "nyx/Events/NyxTimer.h"
#include "testing/BenchPairs.h"

namespace {

using Clock = std::chrono::steady_clock;

char const Work[] = "RunLoopBench::Work";
char const Wake[] = "RunLoopBench::WakeTimer";

// Counts deliveries and tells the waiting benchmark when the expected number has arrived.
class Counter : public virtual NyxEventListener {
public:
    void processEvent(NyxSharedPtr<NyxEvent>) override { arrive(); }
    void arrive() {
        if (m_count.fetch_add(1, std::memory_order_relaxed) + 1 == m_expected.load(std::memory_order_relaxed)) {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        }
    }
    void expect(long count) {
        m_count = 0;
        m_expected = count;
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_count.load() >= m_expected.load(); });
    }

private:
    std::atomic<long> m_count{0};
    std::atomic<long> m_expected{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

NyxSharedPtr<NyxObject> makeCounter(NyxSharedPtr<NyxObject>) { return NyxSharedPtr<NyxObject>(new Counter); }

// A named run loop with a counting listener bound to it.
NyxSharedPtr<Counter> counterOnRunLoop() {
    NyxFoundationLib::nyxInit();
    NyxApplication::newRunLoop("bench");
    NyxSharedPtr<NyxObject> made;
    NyxApplication::syncRunOnRunLoop("bench", makeCounter, NyxSharedPtr<NyxObject>(), &made);
    return made.dynamicCast<Counter>();
}

void NyxRunLoopPost(benchmark::State& state) {
    auto counter = counterOnRunLoop();
    NyxSharedPtr<NyxEventEmitter> emitter(new NyxEventEmitter);
    emitter->setListener(NyxWeakPtr<NyxEventListener>(counter.get()));
    counter->expect(state.max_iterations);
    auto started = Clock::now();
    for (auto _ : state)
        emitter->postEvent(Work);
    counter->wait();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    double rate = state.iterations() / seconds;
    state.counters["posts_per_second"] = rate;
    benchpairs::record("run-loop post", benchpairs::Side::Ours, rate, "posts/s", state.iterations());
    NyxApplication::shutdown();
}

void AsioPost(benchmark::State& state) {
    boost::asio::io_context context;
    auto work = boost::asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    Counter counter;
    counter.expect(state.max_iterations);
    auto started = Clock::now();
    for (auto _ : state)
        boost::asio::post(context, [&counter] { counter.arrive(); });
    counter.wait();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    double rate = state.iterations() / seconds;
    state.counters["posts_per_second"] = rate;
    benchpairs::record("run-loop post", benchpairs::Side::Peer, rate, "posts/s", state.iterations());
    work.reset();
    runner.join();
}

// The time from a timer's start until its event reaches the listener, less the interval.
void TimerLateness(benchmark::State& state) {
    auto counter = counterOnRunLoop();
    NyxSharedPtr<NyxTimer> timer(new NyxTimer(NyxWeakPtr<NyxEventListener>(counter.get()), Wake, 0));
    auto interval = std::chrono::milliseconds(state.range(0));
    timer->setIntervalSeconds(std::chrono::duration<double>(interval).count());
    double lateness = 0;
    for (auto _ : state) {
        counter->expect(1);
        auto started = Clock::now();
        timer->start();
        counter->wait();
        auto took = Clock::now() - started;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        lateness += std::chrono::duration<double, std::micro>(took - interval).count();
    }
    state.counters["late_us"] = lateness / state.iterations();
    NyxApplication::shutdown();
}

}  // namespace

BENCHMARK(NyxRunLoopPost)->UseRealTime()->Iterations(1000000)->Repetitions(5);
BENCHMARK(AsioPost)->UseRealTime()->Iterations(1000000)->Repetitions(5);
BENCHMARK(TimerLateness)->Arg(1)->Arg(100)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
