#include "http/OrvHTTPUtil.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char safe[] = "$-_.!*'(),";
constexpr char hexvals[] = "0123456789ABCDEF";

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool staysUnencoded(unsigned char c) {
    return (c < 0x80 && std::isalnum(c)) || (c != 0 && std::strchr(safe, c) != nullptr);
}

NyxSharedPtr<NyxString const> constant(char const* text) { return NyxString::make(text); }

// The URL's UTF-8 text with the value after every occurrence of the parameter text, up to the
// next "&", replaced: written out in one pass, where a replacement in place moves the rest of the
// text for every occurrence. The texts searched for are ASCII, which no UTF-8 sequence holds.
std::string maskParameter(std::string_view url, std::string_view parameter, std::string_view mask) {
    std::string masked;
    masked.reserve(url.size());
    for (std::size_t from = 0;;) {
        std::size_t const found = url.find(parameter, from);
        if (found == std::string_view::npos)
            return masked.append(url.substr(from));
        std::size_t const valueStart = found + parameter.size();
        masked.append(url.substr(from, valueStart - from)).append(mask);
        from = url.find('&', valueStart);
        if (from == std::string_view::npos)
            return masked;
    }
}

// Replaces the password of a "scheme://user:password@host" authority.
void maskUserInfo(NyxString& url, NyxSharedPtr<NyxString const> const& mask) {
    int const schemeEnd = url.find(constant("://"));
    if (schemeEnd < 0)
        return;
    int const authorityStart = schemeEnd + 3;
    int authorityEnd = url.length();
    for (char const delimiter : {'/', '?', '#'}) {
        int const at = url.find(delimiter, authorityStart);
        if (at >= 0 && at < authorityEnd)
            authorityEnd = at;
    }
    int const at = url.findLast('@', authorityEnd - 1);
    if (at < authorityStart)
        return;
    int const colon = url.find(':', authorityStart);
    if (colon < 0 || colon > at)
        return;
    url.replace(colon + 1, at - colon - 1, mask);
}

}  // namespace

int char2hex(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    return (digit | 0x20) - 'a' + 10;
}

NyxSharedPtr<NyxBuffer<char>> OrvHTTPUtil::URLEncode(char const* text) {
    NyxSharedPtr<NyxBuffer<char>> encoded(new NyxBuffer<char>());
    for (char const* p = text ? text : ""; *p; ++p) {
        auto const c = static_cast<unsigned char>(*p);
        if (staysUnencoded(c)) {
            encoded->append(p, 1);
        } else {
            char const escape[3] = {'%', hexvals[c >> 4], hexvals[c & 0x0f]};
            encoded->append(escape, 3);
        }
    }
    return encoded;
}

NyxSharedPtr<NyxBuffer<char>> OrvHTTPUtil::URLDecode(char const* text) {
    NyxSharedPtr<NyxBuffer<char>> decoded(new NyxBuffer<char>());
    for (char const* p = text ? text : ""; *p; ++p) {
        if (p[0] == '%' && isHexDigit(p[1]) && isHexDigit(p[2])) {
            char const byte = static_cast<char>(char2hex(p[1]) * 16 + char2hex(p[2]));
            decoded->append(&byte, 1);
            p += 2;
        } else {
            decoded->append(p, 1);
        }
    }
    return decoded;
}

NyxSharedPtr<NyxString> OrvHTTPUtil::maskPrivateUserInfoForUrl(NyxSharedPtr<NyxString const> url) {
    // Strings made per call: a string fills caches even in its constant operations, so sharing one
    // between threads (the caller's among them) would race, and masking runs once per log line.
    NyxSharedPtr<NyxString const> const mask = constant("XXX");
    std::string text(NyxString::make(url)->utf8View());
    for (std::string_view const parameter : {"passwd=", "token=", "password="})
        text = maskParameter(text, parameter, "XXX");
    NyxSharedPtr<NyxString> masked = NyxString::make(text.data(), static_cast<unsigned int>(text.size()));
    maskUserInfo(*masked, mask);
    return masked;
}

NyxSharedPtr<NyxString> OrvHTTPUtil::maskPrivateUserInfoForUrl(char const* url) {
    return maskPrivateUserInfoForUrl(NyxSharedPtr<NyxString const>(NyxString::make(url)));
}
