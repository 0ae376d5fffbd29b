#pragma once
// Byte-order conversions, dotted text to address bytes, the local host name and the local IPv4
// interface addresses. The queries block the calling thread.

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"

// The C library may define the byte-order names as macros; this class has functions of those
// names, and the C library's functions stay available without the macros.
#undef ntohs
#undef htons
#undef ntohl
#undef htonl

class NyxNetUtil {
public:
    NyxNetUtil() = delete;

    static short ntohs(short value);
    static short htons(short value);
    static int ntohl(int value);
    static int htonl(int value);

    // The address bytes (4 or 16, network order) of a numeric address; FND.0001 when the text is
    // not one or the buffer is too small.
    static void inet_addr(NyxSharedPtr<NyxString> text, void* buffer, unsigned int size, NyxError& error);
    static NyxSharedPtr<NyxString> getLocalHostName(NyxError& error);
    // The n-th (from 0) local IPv4 interface address other than 127.0.0.1, as dotted text; FND.0004
    // when there are fewer. Success sets FND.0000 whatever the error held before.
    static NyxSharedPtr<NyxString> getLocalIP4Addresses(unsigned int index, NyxError& error);
    // Every local IPv4 interface address other than 127.0.0.1, as dotted texts in the system's
    // order; false when the system cannot list them.
    static bool localIPv4Addresses(std::vector<std::string>& addresses);
};
