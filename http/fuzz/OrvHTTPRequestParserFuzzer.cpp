// Request heads from a peer: collected in the line buffer, parsed once complete, their body
// framing read and the request written out again with its own target.
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPProto.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    OrvHTTPLineBuffer lines;
    lines.append(reinterpret_cast<char const*>(data), static_cast<std::uint32_t>(size));
    if (!lines.headersComplete())
        return 0;
    NyxSharedPtr<OrvHTTPRequest> request(new OrvHTTPRequest());
    NyxError error;
    OrvHTTPProto::parseRequest(request, lines, error);
    OrvHTTPProto::bodyFraming(request->headers(), OrvHTTPErrors::MalformedRequest, error);
    NyxError writeError;
    OrvHTTPProto::serializeRequest(request, request->URL()->fullPath(), writeError);
    return 0;
}
