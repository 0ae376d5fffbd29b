// Decodes arbitrary text in each alphabet, and checks that whatever decodes re-encodes and
// decodes to the same bytes; the hex dump of the input rides along.
#include "nyx/Common/NyxBase64.h"
#include "nyx/Common/NyxHexDump.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);  // cut at a zero byte
    NyxHexDump::toText(data, static_cast<unsigned int>(size));
    for (auto alphabet : {NyxBase64::Standard, NyxBase64::UrlSafe, NyxBase64::Orv64}) {
        NyxError error;
        auto bytes = NyxBase64::decode(text.c_str(), alphabet, error);
        NyxError encodeError;
        auto again = NyxBase64::encode(bytes->data(), bytes->length(), alphabet, encodeError);
        NyxError decodeError;
        auto back = NyxBase64::decode(again->data() ? again->data() : "", alphabet, decodeError);
        if (decodeError != NyxError() || back->length() != bytes->length() ||
            (bytes->length() && std::memcmp(back->data(), bytes->data(), bytes->length()) != 0))
            std::abort();
    }
    return 0;
}
