// Reading vCard texts as large as a card file is read (1 MiB), in the shapes that cost the reader
// most beside texts of the same size that spread the same lines: one card of an EMAIL line on
// every line beside the lines spread over cards of 16 each; beginnings of cards without an end
// beside cards of a beginning and an end each.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include "platform/addressbook/VCard.h"
#include "testing/BenchPairs.h"

using namespace platform::addressbook;

namespace {

// Cards of perCard EMAIL lines each, as many lines as fit in the bound.
QByteArray emailCards(int perCard)
{
    QByteArray const begin = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    QByteArray const end = "END:VCARD\r\n";
    QByteArray text;
    int card = 0;
    for (int line = 0; text.size() < vcard::largestCard - 2 * begin.size(); ++line) {
        if (line % perCard == 0) {
            if (line > 0)
                text += end;
            text += begin + "UID:c" + QByteArray::number(card++) + "\r\n";
        }
        text += "EMAIL;TYPE=work:u" + QByteArray::number(line) + "@h\r\n";
    }
    return text + end;
}

void read(benchmark::State& state, QByteArray const& text, std::size_t persons)
{
    QStringList errors;
    std::vector<vcard::Card> const cards = vcard::cards(text, &errors);
    if (std::count_if(cards.begin(), cards.end(), [](vcard::Card const& c) { return c.person != nullptr; }) != qsizetype(persons))
        state.SkipWithError("the cards were not read as expected");
}

// Ours: the one card of every line; the peer: the lines spread over cards.
void BM_VCardOfManyEntriesBesideTheEntriesSpreadOverCards(benchmark::State& state)
{
    QByteArray const one = emailCards(1 << 30);
    QByteArray const spread = emailCards(16);
    std::size_t const spreadCards = std::size_t(spread.count("END:VCARD"));
    benchpairs::takeTurns(state, "1 MiB card of EMAIL lines vs the lines spread over cards of 16", "texts/s", 1,
        [&] { read(state, one, 1); }, [&] { read(state, spread, spreadCards); });
}
BENCHMARK(BM_VCardOfManyEntriesBesideTheEntriesSpreadOverCards)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Ours: beginnings without an end, each a truncated card; the peer: each with its end, a card
// that is refused for want of a version.
void BM_VCardBeginningsWithoutAnEndBesideCardsThatEnd(benchmark::State& state)
{
    QByteArray const beginnings = QByteArray("BEGIN:VCARD\r\n").repeated(vcard::largestCard / 13);
    QByteArray const cards = QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n").repeated(vcard::largestCard / 24);
    benchpairs::takeTurns(state, "1 MiB of card beginnings without an end vs cards that end", "texts/s", 1,
        [&] { read(state, beginnings, 0); }, [&] { read(state, cards, 0); });
}
BENCHMARK(BM_VCardBeginningsWithoutAnEndBesideCardsThatEnd)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
