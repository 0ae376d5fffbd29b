// Converts arbitrary text (UTF-8) as message markup to HTML, with each set of flags, and to plain text.
#include <cstdint>

#include "app/Conversations/Model/PrlLProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    QString const markup = QString::fromUtf8(reinterpret_cast<char const*>(data), qsizetype(size));
    PrlLProcessor processor;
    for (unsigned const flags : {0x0u, 0x40u, 0x80u, 0xC0u}) {
        processor.setFlags(flags);
        (void)processor.HTMLize(markup);
    }
    (void)processor.plainText(markup);
    return 0;
}
