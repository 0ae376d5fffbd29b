// The collector's store and render path beside a bare std::map under a std::mutex doing the same
// work: fifty ids written, then both id=value lists rendered.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>

#include "prldm/callstat/callstat.h"

namespace {

constexpr int ids = 50;
const char* const value = "id_=3 type_=0 name_=alsa_input.pci\t0";

void Collector(benchmark::State& state)
{
    tag_service_handle stat = callstat_create();
    std::string first, all;
    for (auto _ : state) {
        for (int id = 0; id < ids; ++id)
            callstat_replacestats(stat, id * 20, value);
        callstat_getstats(stat, first, all);
        benchmark::DoNotOptimize(all.data());
    }
    callstat_destroy(stat);
}
BENCHMARK(Collector);

void MapUnderMutex(benchmark::State& state)
{
    std::map<int, std::string> entries;
    std::mutex lock;
    std::string first, all;
    for (auto _ : state) {
        for (int id = 0; id < ids; ++id) {
            std::string text = value;
            std::lock_guard hold(lock);
            entries[id * 20] = std::move(text);
        }
        {
            std::string below, every;
            std::lock_guard hold(lock);
            for (const auto& [id, text] : entries) {
                std::string item = std::to_string(id) + "=" + text + "&";
                if (id < 500)
                    below += item;
                every += item;
            }
            first = std::move(below);
            all = std::move(every);
        }
        benchmark::DoNotOptimize(all.data());
    }
}
BENCHMARK(MapUnderMutex);

} // namespace
