// Copying and resetting a strong reference, beside std::shared_ptr doing the same.
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "nyx/bench/ReferenceBenchPayloads.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "testing/BenchPairs.h"

namespace {

template <typename Pointer>
void copyAndReset(benchmark::State& state, Pointer const& shared)
{
    for (auto _ : state) {
        Pointer copy = shared;
        benchmark::DoNotOptimize(copy.get());
        copy.reset();
        benchmark::ClobberMemory();
    }
}

void NyxSharedPtrCopyReset(benchmark::State& state)
{
    benchpairs::Timed timed(state, "shared-pointer copy+reset", benchpairs::Side::Ours, "copies/s");
    copyAndReset(state, NyxSharedPtr<Payload>(new Payload()));
}
BENCHMARK(NyxSharedPtrCopyReset);

void StdSharedPtrCopyReset(benchmark::State& state)
{
    copyAndReset(state, std::make_shared<PlainPayload>());
}
BENCHMARK(StdSharedPtrCopyReset);

// The C++ library counts without atomics while a process has only ever had one thread; once a
// second thread has run, as in any program of this system, every count change is atomic.
void StdSharedPtrCopyResetAfterASecondThread(benchmark::State& state)
{
    std::thread([] {}).join();
    benchpairs::Timed timed(state, "shared-pointer copy+reset", benchpairs::Side::Peer, "copies/s");
    copyAndReset(state, std::make_shared<PlainPayload>());
}
BENCHMARK(StdSharedPtrCopyResetAfterASecondThread);

} // namespace
