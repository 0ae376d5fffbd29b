// Response heads from a peer: collected in the line buffer, parsed once complete, their body
// framing read and the result written out again.
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPProto.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    OrvHTTPLineBuffer lines;
    lines.append(reinterpret_cast<char const*>(data), static_cast<std::uint32_t>(size));
    if (!lines.headersComplete())
        return 0;
    NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
    NyxError error;
    OrvHTTPProto::parseResponse(response, lines, error);
    OrvHTTPProto::bodyFraming(response->headers(), OrvHTTPErrors::MalformedResponse, error);
    NyxError writeError;
    OrvHTTPProto::serializeResponse(response, writeError);
    return 0;
}
