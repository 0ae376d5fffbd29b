// Reading an XML property list at the readers' 16 MiB bound, a dictionary whose keys share one
// hash beside one of the same size whose keys spread: libplist's dictionaries hash keys into a
// table of few buckets, and the reader must take no longer on keys chosen to share one. Each read
// is followed by the list's XML form, as the preference store writes a domain again.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"
#include "testing/BenchPairs.h"
#include "testing/DeepPlists.h"

using namespace platform::preferences;

namespace {

constexpr std::size_t listBytes = 16 << 20;

void readAndWrite(benchmark::State& state, std::string const& list)
{
    plist_t const tree = readPlistInput(list.data(), list.size(), {}, nullptr);
    if (!tree) {
        state.SkipWithError("the list was refused");
        return;
    }
    benchmark::DoNotOptimize(writeXmlPlist(tree));
    plist_free(tree);
}

// Ours: the keys that share a hash; the peer: those that spread.
void BM_PlistXmlKeysSharingAHashBesideKeysThatSpread(benchmark::State& state)
{
    std::string const shared = deep_plists::keysSharingAHash(listBytes);
    std::string const spread = deep_plists::keysSharingAHash(listBytes, false);
    benchpairs::takeTurns(state, "16 MiB of keys sharing a hash vs keys that spread", "lists/s", 1,
        [&] { readAndWrite(state, shared); }, [&] { readAndWrite(state, spread); });
}
BENCHMARK(BM_PlistXmlKeysSharingAHashBesideKeysThatSpread)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
