// The collector's store and render path beside a bare std::map under a std::mutex doing the same
// work: fifty ids written, then both id=value lists rendered. Both sides take turns.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>

#include "prldm/callstat/callstat.h"
#include "testing/BenchPairs.h"

namespace {

// The ids are used times 20, so they run from 0 to 980, and the 25 below 500 go into both lists.
constexpr int ids = 50;
const char* const value = "id_=3 type_=0 name_=alsa_input.pci\t0";

// Repeats the work with plain library types, as the measure for the collector.
class BareCollector {
public:
    void replace(int id, const char* text)
    {
        // The text is copied before the lock is taken, so this allocation does not lengthen the
        // time it is held.
        std::string copy = text;
        std::lock_guard hold(lock_);
        entries_[id] = std::move(copy);
    }
    void render(std::string& first, std::string& all)
    {
        std::string below, every;
        std::lock_guard hold(lock_);
        for (const auto& [id, text] : entries_) {
            std::string item = std::to_string(id) + "=" + text + "&";
            if (id < 500)
                below += item;
            every += item;
        }
        first = std::move(below);
        all = std::move(every);
    }

private:
    std::map<int, std::string> entries_;
    std::mutex lock_;
};

// The rounds share one collector and one map, so after the first round each write replaces an
// entry and neither store grows.
void CollectorBesideMapUnderMutex(benchmark::State& state)
{
    tag_service_handle stat = callstat_create();
    BareCollector bare;
    std::string first, all;
    benchpairs::takeTurns(state, "call statistics store and render vs map under mutex", "rounds/s", 1,
        [&] {
            for (int id = 0; id < ids; ++id)
                callstat_replacestats(stat, id * 20, value);
            callstat_getstats(stat, first, all);
            // Keeps the compiler from dropping the rendering as unused work.
            benchmark::DoNotOptimize(all.data());
        },
        [&] {
            for (int id = 0; id < ids; ++id)
                bare.replace(id * 20, value);
            bare.render(first, all);
            benchmark::DoNotOptimize(all.data());
        });
    callstat_destroy(stat);
}
BENCHMARK(CollectorBesideMapUnderMutex)->Repetitions(5);

} // namespace
