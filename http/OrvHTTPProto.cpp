#include "http/OrvHTTPProto.h"

#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPResponseCode.h"
#include "nyx/Errors/NyxCommonErrors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

char const* const OrvHTTPProto::ProxyAuthorizationHeader = "Proxy-Authorization";
char const* const OrvHTTPProto::ProxyAuthenticateHeader = "Proxy-Authenticate";
char const* const OrvHTTPProto::ConnectionHeader = "Connection";
char const* const OrvHTTPProto::ChunkedTransferEncodingValue = "chunked";
char const* const OrvHTTPProto::HostHeader = "Host";
char const* const OrvHTTPProto::TransferEncodingHeader = "Transfer-Encoding";
char const* const OrvHTTPProto::ContentTypeHeader = "Content-Type";
char const* const OrvHTTPProto::ContentLengthHeader = "Content-Length";

namespace {

constexpr std::string_view lineEnd = "\r\n";

// Blank, tab, CR, LF, VT or FF, compared in place rather than searched for in a set.
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsNoCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() && strncasecmp(left.data(), right.data(), left.size()) == 0;
}

NyxSharedPtr<NyxString> stringOf(std::string_view bytes) {
    return NyxString::make(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// A plain unsigned decimal number that fits the result's type.
template <class Number>
bool parseDecimal(std::string_view text, Number& value) {
    if (text.empty())
        return false;
    auto const [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    return fault == std::errc() && end == text.data() + text.size();
}

// A Content-Length value: a decimal number that fits a signed 64-bit length, or a list of the
// same number repeated (as a joined field reads).
bool parseContentLength(std::string_view value, unsigned long long& length) {
    bool first = true;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t const end = std::min(value.find(',', start), value.size());
        unsigned long long item = 0;
        if (!parseDecimal(trimmed(value.substr(start, end - start)), item) ||
            item > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) || (!first && item != length))
            return false;
        length = item;
        first = false;
        start = end + 1;
    }
    return true;
}

// A head line without its line end (LF, or CR LF as well), as it lies in the buffer: false at the
// end of the buffer and for a line holding a NUL or a CR of its own, which would cut or bend what
// the strings made of it say.
bool takeLine(OrvHTTPLineBuffer& lines, std::string_view& line) {
    if (!lines.getLine(line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::none_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\0'; });
}

// The bytes a token may hold, looked up in place of a search of the punctuation for every byte.
constexpr std::array<bool, 256> tokenChars() {
    std::array<bool, 256> token{};
    for (int c = 0; c < 256; ++c)
        token[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    for (char const c : std::string_view("!#$%&'*+-.^_`|~"))
        token[static_cast<unsigned char>(c)] = true;
    return token;
}
constexpr std::array<bool, 256> s_tokenChars = tokenChars();

bool isToken(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return s_tokenChars[static_cast<unsigned char>(c)]; });
}

// "HTTP/" DIGIT "." DIGIT; the part after the slash.
bool parseVersion(std::string_view text, std::string_view& version) {
    auto const digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || !digit(text[5]) || text[6] != '.' || !digit(text[7]))
        return false;
    version = text.substr(5);
    return true;
}

// What the fields of a head say about the message as a whole.
struct FieldSummary {
    int hosts = 0;
    bool transferEncoding = false;
    std::optional<unsigned long long> length;
    bool badLength = false;  // not a number, or two different numbers
};

// Header lines through the empty line that ends the head; `store` keeps each field. A line that
// is no "name: value" field (white space before the colon or at the start, which would be an
// obsolete folded line) ends the head as malformed, and so do lengths that disagree.
template <class Store>
bool parseHeaderLines(OrvHTTPLineBuffer& lines, FieldSummary& summary, Store store) {
    std::string_view line;
    while (takeLine(lines, line)) {
        if (line.empty())
            return !summary.badLength;
        std::string_view name;
        std::string_view value;
        if (!parseHeader(line, name, value) || !isToken(name))
            return false;
        if (equalsNoCase(name, OrvHTTPProto::HostHeader))
            ++summary.hosts;
        else if (equalsNoCase(name, OrvHTTPProto::TransferEncodingHeader))
            summary.transferEncoding = true;
        else if (equalsNoCase(name, OrvHTTPProto::ContentLengthHeader)) {
            unsigned long long length = 0;
            summary.badLength = summary.badLength || !parseContentLength(value, length) ||
                                (summary.length && *summary.length != length);
            summary.length = length;
        }
        store(name, value);
    }
    return false;
}

// Each byte compared in place: a search for a set looks the set through for every byte.
bool hasLineBreak(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

void appendBytes(NyxBuffer<char>& buffer, std::string_view bytes) {
    buffer.append(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// The bytes of the header lines and the empty line after them.
std::size_t headerBlockSize(OrvHTTPHeaderMap const& headers) {
    std::size_t size = lineEnd.size();
    headers.forEachLine([&](std::string_view name, std::string_view value) {
        size += name.size() + 2 + value.size() + lineEnd.size();
    });
    return size;
}

// The header lines and the empty line after them, `size` bytes (headerBlockSize), written straight
// into room made for them at once; false when a name or value holds a line break.
bool appendHeaderBlock(NyxBuffer<char>& buffer, OrvHTTPHeaderMap const& headers, std::size_t size) {
    std::uint32_t const start = buffer.length();
    if (size >= std::numeric_limits<std::uint32_t>::max() - start)
        return false;
    buffer.allocate(start + static_cast<std::uint32_t>(size));
    char* at = buffer.data() + start;
    auto const put = [&at](std::string_view bytes) {
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
    };
    bool clean = true;
    headers.forEachLine([&](std::string_view name, std::string_view value) {
        clean = clean && !hasLineBreak(name) && !hasLineBreak(value);
        put(name);
        put(": ");
        put(value);
        put(lineEnd);
    });
    put(lineEnd);
    buffer.setLength(start + static_cast<std::uint32_t>(size));
    return clean;
}

}  // namespace

bool parseHeader(std::string_view line, std::string_view& name, std::string_view& value) {
    std::size_t const colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    name = line.substr(0, colon);
    value = trimmed(line.substr(colon + 1));
    return true;
}

void OrvHTTPProto::parseRequest(NyxSharedPtr<OrvHTTPRequest> request, OrvHTTPLineBuffer& lines, NyxError& error) {
    auto const fail = [&error] { error = NyxError(OrvHTTPErrors::MalformedRequest); };
    std::string_view text;
    if (!takeLine(lines, text))
        return fail();
    // method SP target SP HTTP/x.y, one space apart.
    std::size_t const firstSpace = text.find(' ');
    std::size_t const secondSpace = firstSpace == std::string::npos ? firstSpace : text.find(' ', firstSpace + 1);
    std::string_view version;
    if (secondSpace == std::string::npos || !isToken(text.substr(0, firstSpace)) || secondSpace == firstSpace + 1 ||
        !parseVersion(text.substr(secondSpace + 1), version))
        return fail();
    std::string_view const target = text.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (std::any_of(target.begin(), target.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); }))
        return fail();
    std::size_t const mark = target.find('?');

    NyxSharedPtr<OrvHTTPURL> url(new OrvHTTPURL());
    url->setScheme(NyxString::make("http"));
    url->setPath(stringOf(target.substr(0, mark)));
    if (mark != std::string_view::npos && mark + 1 < target.size())
        url->setQueryString(stringOf(target.substr(mark + 1)));
    request->setURL(url);
    request->setMethod(std::string(text.substr(0, firstSpace)).c_str());
    request->setHttpVersion(std::string(version).c_str());

    FieldSummary summary;
    bool const complete = parseHeaderLines(lines, summary, [&](std::string_view name, std::string_view value) {
        request->headers().setBytes(name, value);
        if (equalsNoCase(name, HostHeader))
            request->setHost(stringOf(value));
    });
    // HTTP/1.1 names its host exactly once; a length beside a transfer coding could be read two
    // ways, so it is read neither.
    if (!complete || summary.hosts > 1 || (version == "1.1" && summary.hosts != 1) ||
        (summary.length && summary.transferEncoding))
        fail();
}

void OrvHTTPProto::parseResponse(NyxSharedPtr<OrvHTTPResponse> response, OrvHTTPLineBuffer& lines, NyxError& error) {
    auto const fail = [&error] { error = NyxError(OrvHTTPErrors::MalformedResponse); };
    std::string_view text;
    if (!takeLine(lines, text))
        return fail();
    // HTTP/x.y SP code [SP reason]
    std::size_t const space = text.find(' ');
    std::string_view version;
    if (space == std::string_view::npos || !parseVersion(text.substr(0, space), version))
        return fail();
    std::size_t const codeStart = std::min(text.find_first_not_of(' ', space), text.size());
    std::size_t const codeEnd = text.find(' ', codeStart);
    std::string_view const codeText = text.substr(codeStart, codeEnd - codeStart);
    unsigned int code = 0;
    if (codeText.size() != 3 || !parseDecimal(codeText, code))
        return fail();
    std::string_view const reason = codeEnd == std::string_view::npos ? std::string_view() : trimmed(text.substr(codeEnd));

    response->setCode(code);
    response->setCodeString(std::string(reason).c_str());
    response->setHttpVersion(std::string(version).c_str());
    FieldSummary summary;
    bool const complete = parseHeaderLines(lines, summary, [&](std::string_view name, std::string_view value) {
        response->headers().addBytes(name, value);
    });
    if (!complete)
        fail();
}

NyxSharedPtr<NyxBuffer<char>> OrvHTTPProto::serializeRequest(NyxSharedPtr<OrvHTTPRequest> request,
                                                             NyxSharedPtr<NyxString const> target, NyxError& error,
                                                             OrvHTTPHeaderMap const* extra, std::uint32_t bodyRoom) {
    OrvHTTPHeaderMap merged;
    if (extra) {
        merged = request->headers();
        for (auto const& [name, value] : extra->entries())
            merged.set(name, value);
    }
    std::string_view const method = request->method();
    auto const targetAscii = target ? target->toAscii() : nullptr;
    std::string_view const targetBytes =
        targetAscii && targetAscii->data() ? std::string_view(targetAscii->data(), targetAscii->length()) : "";
    OrvHTTPHeaderMap const& headers = extra ? merged : request->headers();
    std::string_view const version = " HTTP/1.1\r\n";
    std::size_t const blockSize = headerBlockSize(headers);
    NyxSharedPtr<NyxBuffer<char>> head(new NyxBuffer<char>());
    // Made once at its size rather than grown piece by piece.
    head->allocate(static_cast<std::uint32_t>(
        std::min<std::size_t>(method.size() + 1 + targetBytes.size() + version.size() + blockSize + bodyRoom,
                              std::numeric_limits<std::uint32_t>::max() - 1)));
    appendBytes(*head, method);
    appendBytes(*head, " ");
    appendBytes(*head, targetBytes);
    appendBytes(*head, version);
    if (method.empty() || hasLineBreak(method) || hasLineBreak(targetBytes) ||
        !appendHeaderBlock(*head, headers, blockSize)) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return nullptr;
    }
    return head;
}

NyxSharedPtr<NyxBuffer<char>> OrvHTTPProto::serializeResponse(NyxSharedPtr<OrvHTTPResponse> response, NyxError& error) {
    NyxSharedPtr<NyxBuffer<char>> head(new NyxBuffer<char>());
    appendBytes(*head, "HTTP/1.1 ");
    appendBytes(*head, std::to_string(response->code()));
    appendBytes(*head, " ");
    appendBytes(*head, OrvHTTPResponseCode::codeToString(response->code()));
    appendBytes(*head, lineEnd);
    if (!appendHeaderBlock(*head, response->headers(), headerBlockSize(response->headers()))) {
        error = NyxError(NyxCommonErrors::FND_commonInvalidParameter);
        return nullptr;
    }
    return head;
}

bool OrvHTTPProto::parseChunkMarker(std::string_view line, std::uint32_t& size) {
    std::string_view const digits = trimmed(line.substr(0, line.find(';')));
    if (digits.empty())
        return false;
    auto const [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    return fault == std::errc() && end == digits.data() + digits.size();
}

OrvHTTPBodyFraming OrvHTTPProto::bodyFraming(OrvHTTPHeaderMap const& headers, char const* malformed, NyxError& error) {
    OrvHTTPBodyFraming framing;
    if (std::string_view codings; headers.bytes(TransferEncodingHeader, codings)) {
        // The last coding applied decides: "gzip, chunked" is chunked on the wire.
        std::size_t const comma = codings.rfind(',');
        std::string_view const last = trimmed(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
        framing.chunked = equalsNoCase(last, ChunkedTransferEncodingValue);
        if (framing.chunked)
            return framing;
    }
    if (std::string_view length; headers.bytes(ContentLengthHeader, length)) {
        unsigned long long value = 0;
        if (!parseContentLength(length, value)) {
            error = NyxError(malformed);
            return framing;
        }
        framing.length = static_cast<long long>(value);
    }
    return framing;
}
