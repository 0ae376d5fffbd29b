// Requests through the pipeline's C interface beside the common library's bare forms of the same
// work: a synchronous codec count against a bare synchronous request on a threaded service, and
// fire-and-forget posts from four threads against bare event-queue posts of an event of the same
// size. Prints one line per pair with the ratio.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "flux/video/bench/BenchPipeline.h"
#include "flux/video/flux_video.h"
#include "flux/video/fsm_events.h"
#include "orvcl/bench/AnsweringService.h"

namespace {

tag_service_handle g_pipeline = nullptr;

using orvcl_bench::ask;

void PipelineCountCodecs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(flux_video_count_codecs(g_pipeline));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PipelineCountCodecs)->UseRealTime();

void BareSynchronousRequest(benchmark::State& state)
{
    orvcl_bench::answering_service service(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvcl::sf::fire_and_wait(service, ask{}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareSynchronousRequest)->UseRealTime();

void PipelineLoopModePosts(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(flux_video_pin_set_loop_mode(g_pipeline, nullptr, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PipelineLoopModePosts)->Threads(4)->UseRealTime();

// An event queue drained by a thread of its own, as a pipeline's worker drains its queue.
class drained_queue {
public:
    drained_queue()
        : worker_([this] {
              while (!queue_.is_exiting()) {
                  queue_.wake_up().wait(-1);
                  while (queue_.pop()) {
                  }
              }
          })
    {
    }
    ~drained_queue()
    {
        queue_.exit();
        worker_.join();
    }
    orvcl::smx::event_queue& queue() { return queue_; }

private:
    orvcl::smx::event_queue queue_;
    std::thread worker_;
};

drained_queue* g_bare_queue = nullptr;

void BareQueuePosts(benchmark::State& state)
{
    using same_size = flux_video::fsm::event::pin_set_loop_mode;
    for (auto _ : state)
        g_bare_queue->queue().post(same_size{});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareQueuePosts)->Threads(4)->UseRealTime();

// Keeps each benchmark's rate for the pair lines: the median when the runs are repeated
// (--benchmark_repetitions), since the machine's load moves single runs a lot.
class rate_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto found = run.counters.find("items_per_second");
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (found != run.counters.end() && (median || run.run_type == Run::RT_Iteration))
                rates[run.run_name.function_name] = found->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

void print_pair(const rate_reporter& reporter, const char* name, const char* ours, const char* peer, const char* unit)
{
    const auto o = reporter.rates.find(ours);
    const auto p = reporter.rates.find(peer);
    if (o == reporter.rates.end() || p == reporter.rates.end())
        return;
    std::printf("pair %s: ours %.0f %s, peer %.0f %s, ratio %.2f\n", name, o->second, unit, p->second, unit,
                o->second / p->second);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_pipeline = flux_bench::start_pipeline();
    g_bare_queue = new drained_queue;

    rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_pair(reporter, "synchronous request", "PipelineCountCodecs", "BareSynchronousRequest", "round trips/s");
    print_pair(reporter, "posts from four threads", "PipelineLoopModePosts", "BareQueuePosts", "posts/s");

    delete g_bare_queue;
    flux_bench::end_pipeline(g_pipeline);
    benchmark::Shutdown();
    return 0;
}
