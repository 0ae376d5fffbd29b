// Parses a 600 KB JSON document and generates it back: libKVB (json-c parse, value tree, own
// generator) taking turns with json-c alone, and RapidJSON. Each reports bytes of input per second.
#include "kvb/KVBJSONGenerator.h"
#include "kvb/KVBJSONParser.h"

#include "nyx/Streams/NyxBufferStream.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

namespace {

// Records of the kinds a messaging client exchanges: numbers, names, flags, nested maps and lists,
// escapes and non-ASCII text, until the text reaches 600 KB.
std::string const& document()
{
    static std::string const text = [] {
        std::string out = "{\"version\": 3, \"users\": [";
        for (int i = 0; out.size() < 600 * 1024; ++i) {
            if (i)
                out += ", ";
            std::string const n = std::to_string(i);
            out += "{\"id\": " + std::to_string(1000003LL * i) + ", \"name\": \"user " + n +
                   "\", \"email\": \"user" + n + "@example.org\", \"active\": " + (i % 3 ? "true" : "false") +
                   ", \"score\": " + std::to_string(i * 0.37) + ", \"tags\": [\"friends\", \"work\", \"" + n +
                   "\"], \"profile\": {\"age\": " + std::to_string(18 + i % 60) +
                   ", \"city\": \"Z\\u00fcrich\", \"status\": \"caf\xC3\xA9 \\\"open\\\"\\n\", \"avatar\": null}}";
        }
        return out + "]}";
    }();
    return text;
}

NyxSharedPtr<KVBObject> kvbParse()
{
    NyxSharedPtr<NyxString> unused;
    NyxError error;
    std::string const& text = document();
    NyxSharedPtr<NyxStream> stream(new NyxBufferStream<char>(text.data(), static_cast<std::uint32_t>(text.size())));
    return KVBJSONParser().parse(stream, unused, error);
}

NyxSharedPtr<NyxBuffer<char>> kvbGenerate(NyxSharedPtr<KVBObject> const& tree)
{
    NyxError error;
    return KVBJSONGenerator().generate(tree, error);
}

// libKVB and json-c take turns on the same document.
void KVBTakingTurnsWithJsonC(benchmark::State& state)
{
    benchpairs::takeTurns(state, "kvb-json-parse-generate", "B/s", double(document().size()),
        [&] {
            NyxSharedPtr<NyxBuffer<char>> text = kvbGenerate(kvbParse());
            if (!text.get())
                state.SkipWithError("libKVB failed");
            benchmark::DoNotOptimize(text->data());
        },
        [&] {
            json_object* root = json_tokener_parse(document().c_str());
            char const* text = json_object_to_json_string(root);
            if (!text)
                state.SkipWithError("json-c failed");
            benchmark::DoNotOptimize(text);
            json_object_put(root);
        });
}

void RapidJSONParseAndGenerate(benchmark::State& state)
{
    for (auto _ : state) {
        rapidjson::Document root;
        root.Parse(document().c_str(), document().size());
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        if (root.HasParseError() || !root.Accept(writer))
            state.SkipWithError("RapidJSON failed");
        benchmark::DoNotOptimize(text.GetString());
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}

// The two halves apart, to show where the time goes: parsing (and releasing the tree) alone, and
// generating from a tree built beforehand.
void KVBParseOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kvbParse().get());
    state.SetBytesProcessed(state.iterations() * document().size());
}

void JsonCParseOnly(benchmark::State& state)
{
    for (auto _ : state)
        json_object_put(json_tokener_parse(document().c_str()));
    state.SetBytesProcessed(state.iterations() * document().size());
}

void KVBGenerateOnly(benchmark::State& state)
{
    NyxSharedPtr<KVBObject> const tree = kvbParse();
    for (auto _ : state)
        benchmark::DoNotOptimize(kvbGenerate(tree).get());
    state.SetBytesProcessed(state.iterations() * document().size());
}

void JsonCGenerateOnly(benchmark::State& state)
{
    json_object* root = json_tokener_parse(document().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(json_object_to_json_string(root));
    json_object_put(root);
    state.SetBytesProcessed(state.iterations() * document().size());
}

} // namespace

BENCHMARK(KVBTakingTurnsWithJsonC)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(RapidJSONParseAndGenerate)->Unit(benchmark::kMicrosecond);
BENCHMARK(KVBParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(JsonCParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(KVBGenerateOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(JsonCGenerateOnly)->Unit(benchmark::kMicrosecond);
