#pragma once
// Byte-order conversions, dotted text to address bytes, the local host name and the local IPv4
// interface addresses. The queries block the calling thread.

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"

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
};
