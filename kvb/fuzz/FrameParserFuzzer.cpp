// Reads arbitrary bytes as a run of frames until the first failure.
#include "kvb/KVBBinParser.h"
#include "kvb/KVBErrors.h"

#include "nyx/Streams/NyxBufferStream.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxSharedPtr<NyxStream> stream(
        new NyxBufferStream<char>(reinterpret_cast<char const*>(data), static_cast<std::uint32_t>(size)));
    KVBBinParser parser;
    NyxSharedPtr<NyxString> unused;
    NyxError error;
    // Each frame takes at least its 16 header bytes, so the loop ends with the input.
    while (!KVBErrors::isSet(error))
        parser.parse(stream, unused, error);
    return 0;
}
