// The whole life of an object beside std::shared_ptr's: allocation, counting, the release that
// frees it, and in one pair a weak reference promoted once. Both sides take turns in every
// iteration, a batch of objects each.
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "nyx/bench/ReferenceBenchPayloads.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxWeakPtr.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int batch = 1000;

template <typename Life>
auto batchOf(Life const& life)
{
    return [&life] {
        for (int i = 0; i < batch; ++i)
            life();
    };
}

// Creation, the first strong reference, a weak reference made and promoted once, and the release
// that frees it.
void ObjectLife(benchmark::State& state)
{
    std::thread([] {}).join();  // the C++ library counts atomically once a thread has run
    auto ours = [] {
        NyxSharedPtr<Payload> object(new Payload());
        NyxWeakPtr<Payload> weak = object.makeWeak();
        benchmark::DoNotOptimize(weak.makeStrong().get());
    };
    auto peer = [] {
        auto object = std::make_shared<PlainPayload>();
        std::weak_ptr<PlainPayload> weak = object;
        benchmark::DoNotOptimize(weak.lock().get());
    };
    benchpairs::takeTurns(state, "object life", "objects/s", batch, batchOf(ours), batchOf(peer));
}
BENCHMARK(ObjectLife)->Repetitions(5);

// The common case: an object that nobody ever refers to weakly, made, counted and released.
void ObjectLifeWithoutWeakReference(benchmark::State& state)
{
    std::thread([] {}).join();
    auto ours = [] {
        NyxSharedPtr<Payload> object(new Payload());
        NyxSharedPtr<Payload> copy = object;
        benchmark::DoNotOptimize(copy.get());
    };
    auto peer = [] {
        auto object = std::make_shared<PlainPayload>();
        auto copy = object;
        benchmark::DoNotOptimize(copy.get());
    };
    benchpairs::takeTurns(state, "object life without weak reference", "objects/s", batch, batchOf(ours), batchOf(peer));
}
BENCHMARK(ObjectLifeWithoutWeakReference)->Repetitions(5);

} // namespace
