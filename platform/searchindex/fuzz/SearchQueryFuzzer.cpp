// A query text with arbitrary content against a small index: the query is refused exactly when
// the text has no word of two letters, and otherwise runs without an SQLite error, whatever
// quotes, operators or bytes the text holds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/searchindex/SearchIndex.h"

using platform::searchindex::SearchIndex;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static std::unique_ptr<SearchIndex> const index = [] {
        auto made = SearchIndex::open(QStringLiteral(":memory:"), QStringLiteral("Fuzz"));
        made->add(QStringLiteral("archive:1"), QStringLiteral("hello world, see you at noon"));
        made->add(QStringLiteral("archive:2"), QStringLiteral("Grüße aus Köln"));
        return made;
    }();
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    bool const refused = SearchIndex::matchExpression(text).isEmpty();
    if (index->query(text).has_value() == refused)
        std::abort();
    return 0;
}
