// Requests posted through the C interface against the same requests posted straight into the SDK
// queue: prlsdk_send_dtmf (handle check, the wrapper over the DTMF request, the post) beside the
// wrapper posted with the queue's own post, each batch taken off the queue again on the same
// thread. Requests per second of the thread's processor time, both ways in turn in one run.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "prlsdk/prlsdk/prlsdk.h"
#include "prlsdk/prlsdk/service.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"

namespace {

namespace api = prlsdk::fsm::event::api;

constexpr long s_requests = 20000;
const char* const s_rate = "DTMF requests: prlsdk_send_dtmf vs the wrapper posted straight into the SDK queue";

// An SDK without a thread of its own, so that nothing but the bench takes its requests, logging
// into a scratch folder.
struct Sdk {
    Sdk()
    {
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", state.path().c_str(), 1);
        info.required_version = 1;
        handle = prlsdk_create(&info);
        service = orvcl::sf::service::from_handle<prlsdk::service>(reinterpret_cast<tag_service_handle>(handle));
    }
    ~Sdk() { prlsdk_destroy(handle); }
    peer_test::TempDir state;
    prlsdk_create_info info{};
    tag_service_handle* handle = nullptr;
    prlsdk::service* service = nullptr;
    int call_object = 0;
};

// Posts the batch with the poster and takes it off the queue again.
template <class Post>
void batch(Sdk& sdk, Post post)
{
    for (long i = 0; i < s_requests; ++i)
        post(sdk, static_cast<prlsdk_dtmf_key>(i % 12));
    while (sdk.service->get_queue().pop()) {
    }
}

void through_the_export(Sdk& sdk, prlsdk_dtmf_key key) { prlsdk_send_dtmf(sdk.handle, &sdk.call_object, key); }

void straight_into_the_queue(Sdk& sdk, prlsdk_dtmf_key key)
{
    sdk.service->get_queue().post(prlsdk::fsm::event::session_api_call_t(
        static_cast<prlsdk::session_base*>(static_cast<void*>(&sdk.call_object)), api::send_dtmf(key)));
}

// Both ways take turns in every iteration, timed on the thread's processor clock, once a batch of
// each has grown the heap to what a batch takes.
void BM_DtmfRequests(benchmark::State& state)
{
    Sdk sdk;
    batch(sdk, through_the_export);
    batch(sdk, straight_into_the_queue);
    benchpairs::takeTurns(
        state, s_rate, "requests/s", double(s_requests), [&] { batch(sdk, through_the_export); },
        [&] { batch(sdk, straight_into_the_queue); });
    state.SetItemsProcessed(state.iterations() * s_requests * 2);
}

} // namespace

BENCHMARK(BM_DtmfRequests)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond);
