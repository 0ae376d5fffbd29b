#pragma once

#include "http/OrvHTTPLineBuffer.h"
#include "http/OrvHTTPRequest.h"
#include "http/OrvHTTPResponse.h"
#include "nyx/Common/NyxBuffer.h"
#include "nyx/Errors/NyxError.h"

#include <cstdint>
#include <string_view>

// How a message's body is delimited: by a length (-1 when unknown: the body ends with the
// connection) or by chunked transfer coding.
struct OrvHTTPBodyFraming {
    long long length = -1;
    bool chunked = false;
};

// The HTTP/1.1 wire form of message heads: parsing request and response heads from a line buffer
// that holds a complete head, and writing them as bytes. Neither writer adds headers or a body.
class OrvHTTPProto {
public:
    OrvHTTPProto() = delete;

    static char const* const ProxyAuthorizationHeader;
    static char const* const ProxyAuthenticateHeader;
    static char const* const ConnectionHeader;
    static char const* const ChunkedTransferEncodingValue;
    static char const* const HostHeader;
    static char const* const TransferEncodingHeader;
    static char const* const ContentTypeHeader;
    static char const* const ContentLengthHeader;

    // Fill the message from the head in the buffer, taking its lines through the empty line.
    // A malformed request line, status line or header line sets MalformedRequest or
    // MalformedResponse; what was read before the fault stays in the message.
    static void parseRequest(NyxSharedPtr<OrvHTTPRequest> request, OrvHTTPLineBuffer& lines, NyxError& error);
    static void parseResponse(NyxSharedPtr<OrvHTTPResponse> response, OrvHTTPLineBuffer& lines, NyxError& error);

    // The request line with the given target and the header lines, always as HTTP/1.1. An empty
    // method, or a CR, LF or NUL in the method, the target or a header, is refused with
    // FND_commonInvalidParameter and gives no buffer, so that no text can add lines of its own.
    // Extra headers (set over the request's own) go out without being stored in the request. The
    // buffer has room for bodyRoom more bytes, for a body that goes out with the head.
    static NyxSharedPtr<NyxBuffer<char>> serializeRequest(NyxSharedPtr<OrvHTTPRequest> request,
                                                          NyxSharedPtr<NyxString const> target, NyxError& error,
                                                          OrvHTTPHeaderMap const* extra = nullptr,
                                                          std::uint32_t bodyRoom = 0);
    // The status line (the table's reason text for the code, always HTTP/1.1) and the header
    // lines, refused in the same way.
    static NyxSharedPtr<NyxBuffer<char>> serializeResponse(NyxSharedPtr<OrvHTTPResponse> response, NyxError& error);

    // The size of a chunk-size line: hex digits, optional white space around them and
    // extensions after ";". False for anything else, an empty line or a size above 32 bits.
    static bool parseChunkMarker(std::string_view line, std::uint32_t& size);

    // The framing of a body from "Transfer-Encoding" and "Content-Length" (names and the word
    // "chunked" without regard to case; chunked wins over a length). A length that is not a
    // plain decimal number sets the given error code.
    static OrvHTTPBodyFraming bodyFraming(OrvHTTPHeaderMap const& headers, char const* malformed, NyxError& error);
};

// Splits a header line at its first ":" into a name and a value trimmed of white space; false
// without a ":".
bool parseHeader(std::string_view line, std::string_view& name, std::string_view& value);
