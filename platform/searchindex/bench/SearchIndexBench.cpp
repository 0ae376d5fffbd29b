// The search index beside a bare SQLite FTS5 connection running the same statements: indexing
// 10,000 conversation-sized documents in one transaction, and 1,000 ranked queries of one or two
// words over them.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <string>
#include <vector>

#include "platform/searchindex/SearchIndex.h"
#include "platform/searchindex/bench/BareIndex.h"
#include "testing/BenchPairs.h"

using platform::searchindex::SearchIndex;

namespace {

int const documentCount = 10000;
int const queryCount = 1000;

// Words from syllables, drawn with a skew so that some words are common and most are rare, as in
// conversations.
struct Corpus {
    // urls and texts run in parallel: the text at an index belongs to the URL at the same index.
    std::vector<QString> urls;
    std::vector<QString> texts;
    std::vector<QString> queries;

    Corpus()
    {
        // The fixed seed gives the same corpus on each run with the same standard library, so that
        // timings can be compared between runs.
        std::mt19937 random(20261227);
        char const* const syllables[] = {"ka", "lo", "ri", "mes", "ta", "von", "sel", "du", "pra", "ne",
                                         "ho", "li", "gan", "tu", "vel", "mo", "sar", "ei", "ba", "quin"};
        std::vector<QString> words;
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            // Word i has 2 + i % 3 syllables, picked from the base-20 digits of i, each shifted by
            // its place. For i = 25 that is three: indices 6, 15 and 7, giving "selmodu". Even the
            // shortest word is long enough for matchExpression to keep.
            for (int n = 2 + i % 3, k = i; n > 0; --n, k /= 20)
                word += syllables[(k + n * 7) % 20];
            words.push_back(QString::fromStdString(word));
        }
        std::geometric_distribution<int> rank(0.004);
        // The rank averages about 249, so words early in the list come up far more often. The
        // distribution has no upper end, so a rank beyond the list falls on its last word.
        auto const word = [&] { return words[std::min<std::size_t>(rank(random), words.size() - 1)]; };
        std::uniform_int_distribution<int> length(40, 220);  // words in one conversation
        for (int d = 0; d < documentCount; ++d) {
            QString text;
            // w counts down, so a text of 40 words has its line breaks after the words at 36, 24
            // and 12.
            for (int w = length(random); w > 0; --w)
                text += word() + (w % 12 == 0 ? QStringLiteral(".\n") : QStringLiteral(" "));
            urls.push_back(QStringLiteral("file:///home/user/Archive/anna/%1.prlarchive").arg(d));
            texts.push_back(text);
        }
        // Each third query, from the first on, has two words: 334 of the 1,000.
        for (int q = 0; q < queryCount; ++q)
            queries.push_back(q % 3 ? word() : word() + u' ' + word());
    }
};

Corpus const& corpus()
{
    // Built at the first call and shared by both benchmarks, which fetch it before they call
    // takeTurns.
    static Corpus const made;
    return made;
}

void indexing(benchmark::State& state)
{
    Corpus const& documents = corpus();
    QTemporaryDir folder;
    int round = 0;
    benchpairs::takeTurns(
        state, "searchindex-add", "documents/s", documentCount,
        [&] {
            auto index = SearchIndex::open(folder.filePath(QStringLiteral("ours-%1.index").arg(round)),
                                           QStringLiteral("Bench"));
            for (int d = 0; d < documentCount; ++d)
                index->add(documents.urls[d], documents.texts[d]);
            index->flush();
        },
        [&] {
            // Only this side advances the round, so the two must alternate for each to get a new
            // file every time. The temporary closes its database at the end of the statement, as
            // the index does at the end of its lambda.
            BareIndex(folder.filePath(QStringLiteral("peer-%1.index").arg(round++))).addAll(documents.urls, documents.texts);
        });
}

void querying(benchmark::State& state)
{
    Corpus const& documents = corpus();
    QTemporaryDir folder;
    auto ours = SearchIndex::open(folder.filePath(QStringLiteral("ours.index")), QStringLiteral("Bench"));
    for (int d = 0; d < documentCount; ++d)
        ours->add(documents.urls[d], documents.texts[d]);
    // Commits now; otherwise the first measured query would do it.
    ours->flush();
    BareIndex peer(folder.filePath(QStringLiteral("peer.index")));
    peer.addAll(documents.urls, documents.texts);
    // The peer gets its expressions ready made, while SearchIndex::query builds them on each call,
    // so that step counts towards the index's time only.
    std::vector<QByteArray> expressions;
    for (QString const& query : documents.queries)
        expressions.push_back(SearchIndex::matchExpression(query));
    long long oursHits = 0;
    long long peerHits = 0;
    benchpairs::takeTurns(
        state, "searchindex-query", "queries/s", queryCount,
        [&] {
            for (QString const& query : documents.queries)
                oursHits += ours->query(query).value_or(QStringList()).size();
        },
        [&] {
            for (QByteArray const& expression : expressions)
                peerHits += peer.query(expression);
        });
    // A refused or failed query adds no hits on the index's side, so this also catches queries
    // that were fast because they did nothing. The totals can only agree when both sides ran
    // equally often.
    if (oursHits != peerHits)
        state.SkipWithError("the two sides found different hits");
}

BENCHMARK(indexing)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(querying)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
