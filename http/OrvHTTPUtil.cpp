#include "http/OrvHTTPUtil.h"

#include <cctype>
#include <cstring>

namespace {

constexpr char safe[] = "$-_.!*'(),";
constexpr char hexvals[] = "0123456789ABCDEF";

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool staysUnencoded(unsigned char c) {
    return (c < 0x80 && std::isalnum(c)) || (c != 0 && std::strchr(safe, c) != nullptr);
}

NyxSharedPtr<NyxString const> constant(char const* text) { return NyxString::make(text); }

// Replaces the value after every occurrence of the parameter text, up to the next "&".
void maskParameter(NyxString& url, NyxSharedPtr<NyxString const> const& parameter,
                   NyxSharedPtr<NyxString const> const& mask) {
    int from = 0;
    for (;;) {
        int const found = url.find(parameter, from);
        if (found < 0)
            return;
        int const valueStart = found + parameter->length();
        int const end = url.find('&', valueStart);
        url.replace(valueStart, (end < 0 ? url.length() : end) - valueStart, mask);
        if (end < 0)
            return;
        from = valueStart + mask->length();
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
    // Made per call: a string fills caches even in its constant operations, so sharing one between
    // threads would race, and masking runs once per log line.
    NyxSharedPtr<NyxString const> const mask = constant("XXX");
    NyxSharedPtr<NyxString const> const sensitiveParameters[] = {
        constant("passwd="), constant("token="), constant("password=")};
    NyxSharedPtr<NyxString> masked = NyxString::make(url);
    for (auto const& parameter : sensitiveParameters)
        maskParameter(*masked, parameter, mask);
    maskUserInfo(*masked, mask);
    return masked;
}

NyxSharedPtr<NyxString> OrvHTTPUtil::maskPrivateUserInfoForUrl(char const* url) {
    return maskPrivateUserInfoForUrl(NyxSharedPtr<NyxString const>(NyxString::make(url)));
}
