// Reading heads at the 64 KiB bound: one head whose every line is a new field, the names in
// descending order, beside the same lines spread over heads of 80 fields each, for requests and
// answers alike. A field is found among those before it in the logarithm of their count, so the
// one large head reads about as fast as the many small ones.
#include "http/OrvHTTPProto.h"
#include "http/OrvHTTPRequest.h"
#include "http/OrvHTTPResponse.h"
#include "testing/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int fieldCount = 5900;  // 64.9 kB of lines

// The heads that hold the fields, perHead in each, in descending order of their names.
std::vector<std::string> heads(bool answer, int perHead) {
    std::vector<std::string> texts;
    char line[32];
    for (int i = fieldCount; i-- > 0;) {
        if (texts.empty() || (fieldCount - 1 - i) % perHead == 0) {
            if (!texts.empty())
                texts.back() += "\r\n";
            texts.push_back(answer ? "HTTP/1.1 200 OK\r\n" : "GET / HTTP/1.1\r\nHost: h\r\n");
        }
        std::snprintf(line, sizeof line, "f%05d: v\r\n", i);
        texts.back() += line;
    }
    texts.back() += "\r\n";
    return texts;
}

template <class Message>
void parse(benchmark::State& state, std::vector<std::string> const& texts,
           void (*read)(NyxSharedPtr<Message>, OrvHTTPLineBuffer&, NyxError&)) {
    for (std::string const& text : texts) {
        OrvHTTPLineBuffer lines;
        lines.append(text.data(), static_cast<std::uint32_t>(text.size()));
        NyxSharedPtr<Message> message(new Message());
        NyxError error;
        read(message, lines, error);
        if (error != NyxError())
            state.SkipWithError("a head was refused");
    }
}

template <class Message>
void oneHeadBesideMany(benchmark::State& state, char const* pair, bool answer,
                       void (*read)(NyxSharedPtr<Message>, OrvHTTPLineBuffer&, NyxError&)) {
    std::vector<std::string> const one = heads(answer, fieldCount);
    std::vector<std::string> const many = heads(answer, 80);
    benchpairs::takeTurns(state, pair, "heads/s", 1, [&] { parse(state, one, read); }, [&] { parse(state, many, read); });
}

// Ours: the one head of 5,900 fields; the peer: the same fields over 74 heads.
void OrvHTTP_RequestOfManyFieldsBesideTheFieldsSpreadOverRequests(benchmark::State& state) {
    oneHeadBesideMany(state, "64 kB request head of 5,900 new fields vs the fields spread over requests of 80", false,
                      &OrvHTTPProto::parseRequest);
}
BENCHMARK(OrvHTTP_RequestOfManyFieldsBesideTheFieldsSpreadOverRequests)->Unit(benchmark::kMillisecond)->Repetitions(5);

void OrvHTTP_AnswerOfManyFieldsBesideTheFieldsSpreadOverAnswers(benchmark::State& state) {
    oneHeadBesideMany(state, "64 kB answer head of 5,900 new fields vs the fields spread over answers of 80", true,
                      &OrvHTTPProto::parseResponse);
}
BENCHMARK(OrvHTTP_AnswerOfManyFieldsBesideTheFieldsSpreadOverAnswers)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace
