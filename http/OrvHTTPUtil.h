#pragma once

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxString.h"

// The value of one hexadecimal digit character (either case); only for characters known to be
// hexadecimal digits.
int char2hex(char digit);

// Percent-encoding of URL parts and the masking of secrets in URLs before they are logged.
class OrvHTTPUtil {
public:
    OrvHTTPUtil() = delete;

    // Letters, digits and "$-_.!*'()," stay; every other byte becomes "%" and two upper-case hex
    // digits (a space is %20). An empty text gives an empty buffer without storage.
    static NyxSharedPtr<NyxBuffer<char>> URLEncode(char const* text);
    // "%" and two hex digits become one byte; everything else, "+" and bad escapes included, stays.
    static NyxSharedPtr<NyxBuffer<char>> URLDecode(char const* text);
    // A copy of the URL with the values of "passwd=", "token=" and "password=" parameters and the
    // password of a user:password@ part replaced by "XXX".
    static NyxSharedPtr<NyxString> maskPrivateUserInfoForUrl(NyxSharedPtr<NyxString const> url);
    static NyxSharedPtr<NyxString> maskPrivateUserInfoForUrl(char const* url);
};
