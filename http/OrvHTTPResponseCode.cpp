#include "http/OrvHTTPResponseCode.h"

#include "http/OrvHTTPProto.h"
#include "nyx/Streams/NyxBufferStream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

struct StatusText {
    unsigned int code;
    char const* text;
};

// Sorted by code. The texts are the ones peers and logs have always seen, spelling included.
constexpr StatusText statusTexts[] = {
    {100, "Continue"},
    {101, "Switching protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Partial information"},
    {204, "No response"},
    {205, "Reset content"},
    {206, "Partial content"},
    {300, "Multiple choices"},
    {301, "Moved"},
    {302, "Found"},
    {303, "Method"},
    {304, "Not modified"},
    {305, "Use proxy"},
    {307, "Use temporary redirect"},
    {400, "Bad request"},
    {401, "Unauthorized"},
    {402, "Payment required"},
    {403, "Forbidden"},
    {404, "Not found"},
    {405, "Method not allowed"},
    {406, "Not acceptable"},
    {407, "No proxy authenication"},
    {408, "Request timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length required"},
    {413, "Content too large"},
    {414, "URI too long"},
    {500, "Internal error"},
    {501, "Not implemented"},
    {502, "Bad gateway"},
    {503, "Service unavailable"},
    {504, "Gateway timeout"},
    {505, "Version unsupported"},
};

constexpr char unknownCode[] = "Unknown response code from server";

constexpr char pageTop[] = "<html>\n<head><title>Orvane Nyx HTTP</title></head>\n<body>\n<h3> Server Response ";
constexpr char pageMiddle[] = " </h3>\n ";
constexpr char pageBottom[] = "\n</body>\n</html>\n";

void append(NyxBuffer<char>& buffer, char const* text) {
    buffer.append(text, static_cast<unsigned int>(std::strlen(text)));
}

}  // namespace

char const* OrvHTTPResponseCode::codeToString(unsigned int code) {
    auto const found = std::lower_bound(std::begin(statusTexts), std::end(statusTexts), code,
                                        [](StatusText const& entry, unsigned int c) { return entry.code < c; });
    return found != std::end(statusTexts) && found->code == code ? found->text : unknownCode;
}

NyxSharedPtr<NyxBuffer<char>> OrvHTTPResponseCode::standardPage(unsigned int code) {
    NyxSharedPtr<NyxBuffer<char>> page(new NyxBuffer<char>());
    append(*page, pageTop);
    append(*page, std::to_string(code).c_str());
    append(*page, pageMiddle);
    append(*page, codeToString(code));
    append(*page, pageBottom);
    return page;
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPResponseCode::standardResponse(unsigned int code) {
    return pageResponse(code, standardPage(code), "text/html");
}

NyxSharedPtr<OrvHTTPResponse> OrvHTTPResponseCode::pageResponse(unsigned int code, NyxSharedPtr<NyxBuffer<char>> page,
                                                                char const* type) {
    NyxSharedPtr<OrvHTTPResponse> response(new OrvHTTPResponse());
    response->setCode(code);
    response->setBody(NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(page)));
    response->setHeader(NyxString::make(OrvHTTPProto::ContentTypeHeader), NyxString::make(type));
    return response;
}
