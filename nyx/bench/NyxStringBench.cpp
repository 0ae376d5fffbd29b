// NyxString made from UTF-8 and turned back, beside the converter library's own UTF-8 functions on
// the same 1 KiB of mixed-script text.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include "nyx/Common/NyxString.h"
#include "testing/BenchPairs.h"

namespace {

std::string mixedScriptText()
{
    // The third literal is split before "e" because a hex escape takes every hex digit that
    // follows it, so \x9F joined to "e" would be read as one longer escape.
    std::string const pieces[] = {"Hello, world! ", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln. ",
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ", "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C ",
        "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 ", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "};
    std::string text;
    for (int i = 0; text.size() < 1024; ++i)
        text += pieces[i % std::size(pieces)];
    // Cutting at a space never splits a character, since that byte does not occur inside a
    // multi-byte sequence. The pieces take 79 bytes a round, so the loop stops at 1027, and the
    // last space at or before index 1024 is at 1015, which leaves 1015 bytes.
    return text.substr(0, text.rfind(' ', 1024));
}

std::string const s_text = mixedScriptText();

void NyxStringRoundTrip(benchmark::State& state)
{
    benchpairs::Timed timed(state, "UTF-8 round trip", benchpairs::Side::Ours, "MB/s", s_text.size() / 1e6);
    for (auto _ : state) {
        NyxSharedPtr<NyxString> string = NyxString::make(s_text.c_str());
        auto utf8 = string->toUTF8();
        benchmark::DoNotOptimize(utf8->data());
    }
    // Each round trip counts the text once, although it is converted twice.
    state.SetBytesProcessed(state.iterations() * s_text.size());
}
BENCHMARK(NyxStringRoundTrip);

// The converter library with storage allocated for each text, as a string type must.
void IcuRoundTrip(benchmark::State& state)
{
    benchpairs::Timed timed(state, "UTF-8 round trip", benchpairs::Side::Peer, "MB/s", s_text.size() / 1e6);
    for (auto _ : state) {
        // UTF-16 never needs more units than UTF-8 has bytes: four bytes become at most two units.
        // The extra one is for the terminator.
        std::vector<UChar> units(s_text.size() + 1);
        int32_t unitCount = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &unitCount, s_text.c_str(), -1, &status);
        // A single unit takes at most three bytes, and a surrogate pair takes four for its two
        // units.
        std::vector<char> bytes(unitCount * 3 + 1);
        int32_t byteCount = 0;
        u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &byteCount, units.data(), unitCount, &status);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * s_text.size());
}
BENCHMARK(IcuRoundTrip);

// The converter library alone, into storage reused across texts.
void IcuRoundTripReusedStorage(benchmark::State& state)
{
    std::vector<UChar> units(s_text.size() + 1);
    // Sized from the text before any unit count is known, which holds because there are at most as
    // many units as bytes.
    std::vector<char> bytes(s_text.size() * 3 + 1);
    for (auto _ : state) {
        int32_t unitCount = 0;
        // Reset for each text, because the converter functions do nothing when handed a status
        // that already reports a failure.
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &unitCount, s_text.c_str(), -1, &status);
        int32_t byteCount = 0;
        u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &byteCount, units.data(), unitCount, &status);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * s_text.size());
}
BENCHMARK(IcuRoundTripReusedStorage);

} // namespace
