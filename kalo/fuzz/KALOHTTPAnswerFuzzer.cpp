// Arbitrary bytes as the body of a polling answer: the control word, then packets, chunked
// pieces among them. The transport reads what is whole and stops at the first packet that is not.
#include "kalo/HTTP/KALOHTTPTransport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    NyxSharedPtr<KALOHTTPTransport> const transport(new KALOHTTPTransport());
    transport->parseAnswer(reinterpret_cast<char const*>(data), size);
    // A second answer continues an unfinished chunked packet.
    transport->parseAnswer(reinterpret_cast<char const*>(data), size);
    return 0;
}
