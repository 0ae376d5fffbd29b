// HTML of 10,000 formatted messages (codes, fonts, colours, links) by the markup processor, beside
// a bare loop that only escapes and copies the same texts.

#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

#include "app/Conversations/Model/PrlLProcessor.h"
#include "testing/BenchPairs.h"

namespace {

// Built on the first call and kept, so both sides read the same strings and later repetitions
// reuse them.
std::vector<QString> const& messages()
{
    static std::vector<QString> const made = [] {
        QChar const esc(0x1B);
        std::vector<QString> texts;
        // Message 1, for example, gets size 10 and colour #377a4f, as 2654435761 mod 0xFFFFFF is
        // 0x377a4f. The unsigned factor makes the product wrap rather than overflow, and zero
        // padding keeps six digits.
        for (int i = 0; i < 10000; ++i)
            texts.push_back(QString(esc) + "[1m" + QStringLiteral("<font face=\"Helvetica\" size=\"%1\">").arg(9 + i % 4) + esc +
                            QStringLiteral("[#%1m").arg(i * 2654435761u % 0xFFFFFF, 6, 16, QLatin1Char('0')) +
                            QStringLiteral("Message %1 from me & you: see http://example.com/page?id=%1 or mail mailto:a%1@example.com").arg(i) +
                            esc + "[x1m" + QStringLiteral(" <i>thanks</i> \"quoted\" text</font>"));
        return texts;
    }();
    return made;
}

// The sizes are summed and handed to DoNotOptimize so that the conversions cannot be dropped as
// unused.
void htmlize(PrlLProcessor const& processor)
{
    qsizetype total = 0;
    for (QString const& text : messages())
        total += processor.HTMLize(text).size();
    benchmark::DoNotOptimize(total);
}

// Tags and codes are not interpreted: each angle bracket becomes four characters, and the escape
// character is copied like any other.
void escapeAndCopy()
{
    qsizetype total = 0;
    for (QString const& text : messages()) {
        QString out;
        // Room for a quarter more; a text that outgrows it makes the string reallocate.
        out.reserve(text.size() + text.size() / 4);
        for (QChar const c : text) {
            switch (c.unicode()) {
            case '&': out += QLatin1String("&amp;"); break;
            case '<': out += QLatin1String("&lt;"); break;
            case '>': out += QLatin1String("&gt;"); break;
            case '"': out += QLatin1String("&quot;"); break;
            default: out += c;
            }
        }
        total += out.size();
    }
    benchmark::DoNotOptimize(total);
}

void Markup_HTMLizeVsEscapeAndCopy(benchmark::State& state)
{
    // Made once outside the turns, so its setup is not timed.
    PrlLProcessor processor;
    processor.setFlags(0xC0);
    benchpairs::takeTurns(state, "HTMLize of 10,000 formatted messages vs escape-and-copy loop", "batches/s", 1.0,
                          [&] { htmlize(processor); }, [] { escapeAndCopy(); });
}
BENCHMARK(Markup_HTMLizeVsEscapeAndCopy)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
