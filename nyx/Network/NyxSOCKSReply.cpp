#include "nyx/Network/NyxSOCKSReply.h"

namespace {

constexpr int remaining(size_t total, size_t length) { return length >= total ? 0 : static_cast<int>(total - length); }

}  // namespace

int NyxSOCKSReply::missing(Kind kind, unsigned char const* bytes, size_t length)
{
    switch (kind) {
    case MethodSelection:
    case AuthStatus:
        return remaining(2, length);
    case ConnectV4:
        return remaining(8, length);
    case ConnectV5:
        break;
    }
    constexpr size_t header = 4, port = 2;
    if (length < header)
        return remaining(header, length);
    switch (bytes[3]) {
    case 1:  // IPv4
        return remaining(header + 4 + port, length);
    case 4:  // IPv6
        return remaining(header + 16 + port, length);
    case 3:  // a name, led by its length
        if (length < header + 1)
            return 1;
        return remaining(header + 1 + bytes[4] + port, length);
    default:
        return s_malformed;
    }
}
