// The message archive's search over 2,000 archived discussions (about a million words), beside
// the same statements on the same FTS5 table through sqlite3's C interface: two-word queries of
// the archive window (with "All Users" listed), and building the index from the archive files
// (each file read and rendered as text) against inserting the same texts directly.

#include <benchmark/benchmark.h>

#include <QDir>

#include <random>

#include "app/Conversations/Controllers/PrlMessageArchiveController.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/bench/BenchAccount.h"
#include "app/bench/SharedWorld.h"
#include "platform/appframe/bench/BenchApplication.h"
#include "platform/searchindex/bench/BareIndex.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int discussionCount = 2000;
constexpr int messagesPerDiscussion = 50;
constexpr int wordsPerMessage = 10;
constexpr int queryCount = 200;

// Words from syllables, drawn with a skew so that some are common and most are rare.
class Words {
public:
    Words()
    {
        char const* const syllables[] = {"ka", "lo", "ri", "mes", "ta", "von", "sel", "du", "pra", "ne",
                                         "ho", "li", "gan", "tu", "vel", "mo", "sar", "ei", "ba", "quin"};
        for (int i = 0; i < 4000; ++i) {
            QString word;
            for (int n = 2 + i % 3, k = i; n > 0; --n, k /= 20)
                word += QString::fromLatin1(syllables[(k + n * 7) % 20]);
            m_words << word;
        }
    }
    QString next() { return m_words[std::min<qsizetype>(m_rank(m_random), m_words.size() - 1)]; }

private:
    QStringList m_words;
    std::mt19937 m_random{20261228};
    std::geometric_distribution<int> m_rank{0.003};
};

// The account's archive on disk, its index built by the archive, and a bare FTS5 copy of it.
struct World : BenchAccount {
    World()
    {
        ensureApplication();
        signIn(me);
        PrlMessageArchiveController::setShared(&archive);
        Words words;
        for (int d = 0; d < discussionCount; ++d) {
            PrlUserPtr const peer = registry.userWithID(QStringLiteral("peer%1").arg(d % 100), 0);
            auto const conversation = std::make_shared<PrlConversation>();
            conversation->setArchivable(false);
            conversation->setIdentity(me);
            conversation->setParticipants({peer});
            for (int m = 0; m < messagesPerDiscussion; ++m) {
                auto const message = PrlConversationMessage::conversationMessageOfType(PrlConversationMessage::TextMessage);
                message->setSender(m % 2 ? me : peer);
                message->setSource(m % 2 ? PrlDiscussionMessage::LocalSource : PrlDiscussionMessage::RemoteSource);
                message->setTimestamp(1700000000 + qint64(d) * 3600 + m);
                QStringList line;
                for (int w = 0; w < wordsPerMessage; ++w)
                    line << words.next();
                message->setText(line.join(u' '));
                conversation->addMessage(message);
            }
            conversation->setArchiveFileName(conversation->generateArchiveFileName());
            conversation->writeToArchive();
            paths << conversation->archiveFileName();
            urls << QUrl::fromLocalFile(paths.last()).toString(QUrl::FullyEncoded);
        }
        for (int q = 0; q < queryCount; ++q)
            queries << words.next() + u' ' + words.next();
        archive.startLoading();
        archive.waitForLoading();
        archive.setWindowVisible(true);
        archive.allUsers().loadArchives(archive.accountFolder());
        archive.setSelectedUser(&archive.allUsers());
        for (QString const& path : std::as_const(paths)) {
            PrlDiscussionArchivePtr const entry = PrlDiscussionArchive::initWithContentsOfFile(path);
            texts << entry->plainText();
            archive.index().addDiscussion(*entry);
        }
        archive.index().writeIndex();
    }

    // What the archive's loader does with a file: read it, render it, index it.
    void buildOurs(QString const& file)
    {
        PrlDiscussionIndex index(file);
        for (QString const& path : std::as_const(paths))
            index.addDiscussion(*PrlDiscussionArchive::initWithContentsOfFile(path));
        index.writeIndex();
    }

    PrlUserPtr const me = registry.userWithID("me", 0);
    PrlMessageArchiveController archive{prefs, account, scratch.filePath("Logs")};
    QStringList paths, urls, texts, queries;
};

World& world() { return bench::sharedWorld<World>(); }

void BM_SearchingTheArchive(benchmark::State& state)
{
    World& w = world();
    BareIndex peer(w.scratch.filePath("bare-search.index"));
    peer.addAll(w.urls, w.texts);
    std::vector<QByteArray> expressions;
    for (QString const& query : std::as_const(w.queries))
        expressions.push_back(platform::searchindex::SearchIndex::matchExpression(query));
    long long oursHits = 0, peerHits = 0;
    benchpairs::takeTurns(
        state, "archive search, two-word queries over 2000 discussions", "queries/s", queryCount,
        [&] {
            for (QString const& query : std::as_const(w.queries)) {
                w.archive.searchChanged(query);
                oursHits += w.archive.searchResults().value_or(QList<PrlDiscussionArchivePtr>()).size();
            }
        },
        [&] {
            for (QByteArray const& expression : expressions)
                peerHits += peer.query(expression);
        });
    if (oursHits != peerHits)
        state.SkipWithError("the two sides found different hits");
}
BENCHMARK(BM_SearchingTheArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildingTheArchiveIndex(benchmark::State& state)
{
    World& w = world();
    int round = 0;
    benchpairs::takeTurns(
        state, "archive index built from 2000 archive files vs their texts inserted", "discussions/s", discussionCount,
        [&] { w.buildOurs(w.scratch.filePath(QStringLiteral("ours-%1.index").arg(round))); },
        [&] { BareIndex(w.scratch.filePath(QStringLiteral("bare-%1.index").arg(round++))).addAll(w.urls, w.texts); });
}
BENCHMARK(BM_BuildingTheArchiveIndex)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
