// The whole life of an object beside std::shared_ptr's: allocation, counting, the release that
// frees it, and in one pair a weak reference promoted once.
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "nyx/bench/ReferenceBenchPayloads.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxWeakPtr.h"
#include "testing/BenchPairs.h"

namespace {

// The whole life of an object with one weak reference: creation, its first strong reference, a
// weak reference made and promoted once, and the release that frees it.
void NyxObjectLife(benchmark::State& state)
{
    benchpairs::Timed timed(state, "object life", benchpairs::Side::Ours, "objects/s");
    for (auto _ : state) {
        NyxSharedPtr<Payload> object(new Payload());
        NyxWeakPtr<Payload> weak = object.makeWeak();
        benchmark::DoNotOptimize(weak.makeStrong().get());
    }
}
BENCHMARK(NyxObjectLife);

void StdObjectLife(benchmark::State& state)
{
    std::thread([] {}).join();
    benchpairs::Timed timed(state, "object life", benchpairs::Side::Peer, "objects/s");
    for (auto _ : state) {
        auto object = std::make_shared<PlainPayload>();
        std::weak_ptr<PlainPayload> weak = object;
        benchmark::DoNotOptimize(weak.lock().get());
    }
}
BENCHMARK(StdObjectLife);

// The common case: an object that nobody ever refers to weakly, made, counted and released.
void NyxObjectLifeWithoutWeakReference(benchmark::State& state)
{
    benchpairs::Timed timed(state, "object life without weak reference", benchpairs::Side::Ours, "objects/s");
    for (auto _ : state) {
        NyxSharedPtr<Payload> object(new Payload());
        NyxSharedPtr<Payload> copy = object;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(NyxObjectLifeWithoutWeakReference);

void StdObjectLifeWithoutWeakReference(benchmark::State& state)
{
    std::thread([] {}).join();
    benchpairs::Timed timed(state, "object life without weak reference", benchpairs::Side::Peer, "objects/s");
    for (auto _ : state) {
        auto object = std::make_shared<PlainPayload>();
        auto copy = object;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(StdObjectLifeWithoutWeakReference);

} // namespace
