// Round trips per second: a request posted to a service with its own thread and answered
// through a completion, beside the same round trip over a bare mutex + condition variable queue.

#include <benchmark/benchmark.h>
#include "testing/BenchPairs.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "orvcl/bench/AnsweringService.h"

namespace {

using orvcl_bench::ask;

void ServiceRoundTrip(benchmark::State& state)
{
    orvcl_bench::answering_service service(1);
    benchpairs::Timed timed(state, "service round trip", benchpairs::Side::Ours, "trips/s");
    for (auto _ : state) {
        const bool answered = orvcl::sf::fire_and_wait(service, ask{});
        benchmark::DoNotOptimize(answered);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ServiceRoundTrip)->UseRealTime();

// The same exchange with nothing but a mutex, a condition variable and a queue of requests.
class bare_server {
public:
    struct request {
        std::mutex lock;
        std::condition_variable answered_cv;
        bool answered = false;
    };

    bare_server() : worker_([this] { serve(); }) {}
    ~bare_server()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        posted_.notify_one();
        worker_.join();
    }

    void call()
    {
        request r;
        {
            std::lock_guard guard(lock_);
            queue_.push_back(&r);
        }
        posted_.notify_one();
        std::unique_lock wait(r.lock);
        r.answered_cv.wait(wait, [&] { return r.answered; });
    }

private:
    void serve()
    {
        for (;;) {
            request* r;
            {
                std::unique_lock wait(lock_);
                posted_.wait(wait, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                r = queue_.front();
                queue_.pop_front();
            }
            {
                std::lock_guard guard(r->lock);
                r->answered = true;
            }
            r->answered_cv.notify_one();
        }
    }

    std::mutex lock_;
    std::condition_variable posted_;
    std::deque<request*> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

void BareQueueRoundTrip(benchmark::State& state)
{
    bare_server server;
    benchpairs::Timed timed(state, "service round trip", benchpairs::Side::Peer, "trips/s");
    for (auto _ : state)
        server.call();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareQueueRoundTrip)->UseRealTime();

} // namespace
