/*
 * Draws bytes from OpenSSL's RAND_bytes and writes each as two digits, high half first, so that
 * 0x3f becomes "3f"; a failed draw throws and yields no text.
 */
#include "platform/resip/Random.h"

#include "platform/resip/BaseException.h"

#include <openssl/rand.h>

#include <vector>

namespace resip {

std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        throw BaseException("no random bytes", "RandomException");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char byte : raw) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace resip
