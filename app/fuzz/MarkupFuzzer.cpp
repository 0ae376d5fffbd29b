// Converts arbitrary text (UTF-8) as message markup to HTML, with each set of flags, and to plain
// text. The HTML keeps the converter's promise of safety, and the plain text holds no code.
#include <cstdint>
#include <cstdlib>

#include "app/Conversations/Model/PrlLProcessor.h"
#include "testing/app/SafeMarkup.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const markup = QString::fromUtf8(reinterpret_cast<char const*>(data), qsizetype(size));
    PrlLProcessor processor;
    for (unsigned const flags : {0x0u, 0x40u, 0x80u, 0xC0u, 0x100u, 0x1C0u}) {
        processor.setFlags(flags);
        if (!safe_markup::breach(processor.HTMLize(markup)).isEmpty())
            std::abort();
    }
    if (processor.plainText(markup).contains(QChar(0x1B)))
        std::abort();
    return 0;
}
