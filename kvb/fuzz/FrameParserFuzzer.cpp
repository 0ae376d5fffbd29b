// Reads arbitrary bytes as a run of frames until the first failure.
#include "kvb/KVBBinParser.h"
#include "kvb/KVBErrors.h"
#include "kvb/KVBMemorySource.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxSharedPtr<KVBByteSource> source(new KVBMemorySource(std::string_view(reinterpret_cast<char const*>(data), size)));
    KVBBinParser parser;
    NyxSharedPtr<NyxString> unused;
    NyxError error;
    // Each frame takes at least its 16 header bytes, so the loop ends with the input.
    while (!KVBErrors::isSet(error))
        parser.parse(source, unused, error);
    return 0;
}
