// Arbitrary bytes as a received head, on both sides: the scanner finds its end (or not) in two
// reads, and the request and status line parsers read what it found.
#include "kalo/HTTP/NyxHTTPHeaderParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    char const* const bytes = reinterpret_cast<char const*>(data);
    NyxHTTPHeaderScanner scanner;
    auto result = scanner.CheckForResponseHeader(bytes, size / 2);
    if (result == NyxHTTPHeaderScanner::Incomplete)
        result = scanner.CheckForResponseHeader(bytes, size);
    if (result != NyxHTTPHeaderScanner::Complete)
        return 0;
    if (scanner.headerLength() > size)
        std::abort();
    std::string_view const head(bytes, scanner.headerLength());
    NyxHTTPRequest request(NyxHTTPMessage::HTTP_1_1);
    NyxHTTPHeaderParser::ParseRequestHeader(head, request);
    NyxHTTPResponse response(NyxHTTPMessage::HTTP_1_1);
    NyxHTTPHeaderParser::ParseResponseHeader(head, response);
    char packet[0x4000];
    int length = sizeof packet;
    request.MakePacket(packet, length, nullptr, 0);
    return 0;
}
