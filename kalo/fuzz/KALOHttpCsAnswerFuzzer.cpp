// Reads arbitrary bytes as a server answer of the HTTP client-server form, once without a held
// session and once with one. Whatever it accepts holds packets within the 16-bit length.
#include "kalo/Transport/KALOHttpCsAnswerReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxSharedPtr<NyxString const> const held(NyxString::make("abc-1"));
    for (auto const& session : {NyxSharedPtr<NyxString const>(), held}) {
        KALOHttpCsAnswer const answer =
            KALOHttpCsAnswerReader::read(reinterpret_cast<char const*>(data), size, session, 1, {});
        for (auto const& packet : answer.packets)
            if (!packet.payload || packet.payload->length() > KALOMessageHeader::LENGTH_NUMERIC_LIMIT)
                std::abort();
    }
    return 0;
}
