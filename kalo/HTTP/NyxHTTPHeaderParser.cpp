#include "kalo/HTTP/NyxHTTPHeaderParser.h"

#include <limits>
#include <string>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Cuts the next line off the text: up to CR or LF; CR LF count as one line end.
std::optional<std::string_view> nextLine(std::string_view& text) {
    std::size_t const end = text.find_first_of("\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view const line = text.substr(0, end);
    std::size_t const next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    text.remove_prefix(next);
    return line;
}

std::string_view token(std::string_view& text) {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    std::string_view const word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

std::size_t skipBlanks(std::string_view& text) {
    std::size_t skipped = 0;
    while (skipped < text.size() && isBlank(text[skipped]))
        ++skipped;
    text.remove_prefix(skipped);
    return skipped;
}

NyxSharedPtr<NyxString> make(std::string_view text) { return NyxString::make(std::string(text).c_str()); }

template <int Base>
std::optional<long long> digitsValue(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    long long value = 0;
    for (char const c : digits) {
        int const digit = (c >= '0' && c <= '9')                 ? c - '0'
                          : Base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : Base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                               : -1;
        if (digit < 0 || value > (std::numeric_limits<long long>::max() - digit) / Base)
            return std::nullopt;
        value = value * Base + digit;
    }
    return value;
}

}  // namespace

NyxHTTPHeaderScanner::Result NyxHTTPHeaderScanner::CheckForResponseHeader(char const* data, std::size_t fill) {
    for (; m_position < fill; ++m_position) {
        char const c = data[m_position];
        bool const end = isLineEnd(c), blank = isBlank(c);
        bool const lf = c == '\n';
        switch (m_state) {
        case 0:
            m_state = end ? 2 : blank ? 1 : 0;
            break;
        case 1:
            m_state = end ? 2 : blank ? 1 : 3;
            break;
        case 2:
            return Malformed;
        case 3:
            if (end)
                return Complete;
            m_state = blank ? 4 : 3;
            break;
        case 4:
            m_state = end ? 2 : blank ? 4 : 5;
            break;
        case 5:
        case 6:
            m_state = end ? (lf ? 7 : 8) : m_state;
            break;
        case 7:
            if (lf)
                return Complete;
            m_state = end ? 8 : 6;
            break;
        case 8:
            if (end && !lf)
                return Complete;
            m_state = lf ? 9 : 6;
            break;
        case 9:
            if (lf)
                return Complete;
            m_state = end ? 10 : 6;
            break;
        case 10:
            if (end)
                return Complete;
            m_state = 6;
            break;
        }
        if (m_state == 2)
            return Malformed;
    }
    return m_state == 2 ? Malformed : Incomplete;
}

void NyxHTTPHeaderScanner::ResetResponseChecking() {
    m_position = 0;
    m_state = 0;
}

std::optional<long long> NyxHTTPHeaderParser::ContentLength(std::string_view value) { return digitsValue<10>(value); }

std::optional<long long> NyxHTTPHeaderParser::ChunkSize(std::string_view digits) { return digitsValue<16>(digits); }

bool NyxHTTPHeaderParser::ParseFields(std::string_view lines, NyxHTTPMessage& message) {
    while (std::optional<std::string_view> line = nextLine(lines)) {
        if (line->empty())
            return true;
        std::size_t const colon = line->find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return false;
        std::string_view const name = line->substr(0, colon);
        std::string_view value = line->substr(colon + 1);
        skipBlanks(value);
        // Two lengths that differ leave the body's end to guesswork: a smuggling shape.
        if (equalsNoCase(name, kHTTPHeader_ContentLength_Field) && message.HasHeaderField(kHTTPHeader_ContentLength_Field) &&
            message.GetHeaderValue(kHTTPHeader_ContentLength_Field)->compare(make(value)) != 0)
            return false;
        message.AddHeaderField(make(name), make(value));
    }
    return true;
}

bool NyxHTTPHeaderParser::ParseResponseHeader(std::string_view header, NyxHTTPResponse& response) {
    std::optional<std::string_view> line = nextLine(header);
    if (!line)
        return false;
    std::string_view rest = *line;
    std::string_view const version = token(rest);
    if (rest.empty())
        return false;
    response.SetVersion(equalsNoCase(version, "HTTP")       ? NyxHTTPMessage::HTTP_0_9
                        : equalsNoCase(version, "HTTP/1.0") ? NyxHTTPMessage::HTTP_1_0
                                                            : NyxHTTPMessage::HTTP_1_1);
    skipBlanks(rest);
    std::string_view const code = token(rest);
    skipBlanks(rest);
    std::optional<long long> const number = ContentLength(code);
    if (!number || *number > 999)
        return false;
    response.SetResponseStatus(static_cast<int>(*number), make(rest));
    return response.GetVersion() == NyxHTTPMessage::HTTP_0_9 || ParseFields(header, response);
}

bool NyxHTTPHeaderParser::ParseRequestHeader(std::string_view header, NyxHTTPRequest& request) {
    std::optional<std::string_view> line = nextLine(header);
    if (!line)
        return false;
    std::string_view rest = *line;
    std::string_view const method = token(rest);
    if (rest.empty())
        return false;
    skipBlanks(rest);
    std::string_view target = token(rest);
    if (skipBlanks(rest) == 0) {
        request.SetVersion(NyxHTTPMessage::HTTP_0_9);
    } else if (!rest.empty()) {
        std::string_view const version = token(rest);
        request.SetVersion(equalsNoCase(version, "HTTP/1.0") ? NyxHTTPMessage::HTTP_1_0 : NyxHTTPMessage::HTTP_1_1);
    }
    constexpr std::string_view absolute = "http://";
    if (target.size() >= absolute.size() && equalsNoCase(target.substr(0, absolute.size()), absolute)) {
        if (request.GetVersion() != NyxHTTPMessage::HTTP_1_1)
            return false;
        target.remove_prefix(absolute.size());
        std::size_t const slash = target.find('/');
        if (slash == std::string_view::npos)
            return false;
        request.SetHost(make(target.substr(0, slash)), 80);
        target.remove_prefix(slash);
    }
    std::size_t const question = target.find('?');
    NyxSharedPtr<NyxString> const path =
        NyxHTTPMessage::URLDecode(std::string(target.substr(0, question)).c_str());
    request.SetQuery(question == std::string_view::npos
                         ? NyxString::make("")
                         : NyxHTTPMessage::URLDecode(std::string(target.substr(question + 1)).c_str()));
    static constexpr std::pair<std::string_view, NyxHTTPRequest::RequestCommand> methods[] = {
        {"GET", NyxHTTPRequest::GET}, {"PUT", NyxHTTPRequest::PUT}, {"POST", NyxHTTPRequest::POST},
        {"HEAD", NyxHTTPRequest::HEAD}};
    for (auto const& [name, command] : methods)
        if (equalsNoCase(method, name)) {
            request.SetCommand(command, path);
            return request.GetVersion() == NyxHTTPMessage::HTTP_0_9 || ParseFields(header, request);
        }
    return false;
}
