// Copying and resetting a strong reference, beside std::shared_ptr doing the same.
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"
#include "nyx/Common/NyxWeakPtr.h"

namespace {

class Payload : public virtual NyxObject {
public:
    int value = 0;
};

struct PlainPayload {
    int value = 0;
};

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
    copyAndReset(state, std::make_shared<PlainPayload>());
}
BENCHMARK(StdSharedPtrCopyResetAfterASecondThread);

// The whole life of an object with one weak reference: creation, its first strong reference, a
// weak reference made and promoted once, and the release that frees it.
void NyxObjectLife(benchmark::State& state)
{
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
    for (auto _ : state) {
        auto object = std::make_shared<PlainPayload>();
        std::weak_ptr<PlainPayload> weak = object;
        benchmark::DoNotOptimize(weak.lock().get());
    }
}
BENCHMARK(StdObjectLife);

} // namespace
