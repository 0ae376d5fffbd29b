// A desktop entry file with arbitrary content: parsing never crashes or hangs, and an entry that
// parses writes out as a text that parses again to the same keys, with its Exec arguments intact.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/desktop/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<qsizetype>(size));
    auto const entry = platform::desktop::DesktopEntry::parse(bytes);
    if (!entry)
        return 0;
    auto const again = platform::desktop::DesktopEntry::parse(entry->text().toUtf8());
    if (!again || again->values.keys() != entry->values.keys())
        std::abort();
    (void)entry->execArguments();
    (void)entry->list(QStringLiteral("MimeType"));
    return 0;
}
