// Reading an XML property list at the readers' 16 MiB bound, a dictionary whose keys share one
// hash beside one of the same size whose keys spread: libplist's dictionaries hash keys into a
// table of few buckets, and the reader must take no longer on keys chosen to share one. Each read
// is followed by the list's XML form, as the preference store writes a domain again.
// And a change of a preference domain that holds as many values as a domain file may, in one long
// array beside short arrays: libplist finds an array's item by its index with a walk from the
// first, and the store's write must take no longer on the long one.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"
#include "platform/preferences/PreferenceStore.h"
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

// A domain file whose key "Values" holds arrays of `length` flags, as many as make `values` values
// with them; one array when `length` is as many.
std::string domainOfArrays(std::uint32_t values, std::uint32_t length)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Values</key><array>";
    for (std::uint32_t n = 0; n + length + 1 <= values; n += length + 1) {
        xml += "<array>";
        for (std::uint32_t i = 0; i < length; ++i)
            xml += "<true/>";
        xml += "</array>";
    }
    return xml + "</array></dict></plist>\n";
}

// Ours: a domain of one long array; the peer: one of short arrays, as many values in each.
void BM_PreferenceDomainOfALongArrayBesideShortArrays(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "prefbench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::filesystem::path const folder = pattern;
    PreferenceStore store(folder);
    std::uint32_t const values = PlistInputLimits{}.maximumValues - 4;  // with the domain, its array and the change
    std::ofstream(folder / "Long.plist", std::ios::binary) << domainOfArrays(values, values - 1);
    std::ofstream(folder / "Short.plist", std::ios::binary) << domainOfArrays(values, 7);
    std::int64_t change = 0;
    auto const write = [&](char const* domain) {
        if (!store.set(domain, "Changed", ++change) || !PreferenceStore::synchronize())
            state.SkipWithError("the domain was not written");
    };
    benchpairs::takeTurns(state, "a domain of one long array vs short arrays, at its bound", "writes/s", 1, benchpairs::Clock::Wall,
        [&] { write("Long"); }, [&] { write("Short"); });
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PreferenceDomainOfALongArrayBesideShortArrays)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
