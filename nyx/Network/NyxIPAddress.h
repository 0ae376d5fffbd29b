#pragma once
// One socket address: family, address bytes (network order) and a port (host order), with text
// and byte forms and comparison.

#include <prio.h>

#include "nyx/Common/NyxString.h"
#include "nyx/Errors/NyxError.h"

class NyxIPAddress : public virtual NyxObject {
public:
    NyxIPAddress();
    NyxIPAddress(NyxIPAddress const& other);
    NyxIPAddress& operator=(NyxIPAddress const&) = delete;
    ~NyxIPAddress() override;

    unsigned short port() const;
    void setPort(unsigned short port);
    // The address length (4 for IPv4, 16 otherwise); the bytes are copied only when they fit.
    unsigned int toBinary(void* buffer, unsigned int size) const;
    // 4 or 16 bytes make an IPv4 or IPv6 address and give 1; any other length changes nothing, 0.
    int fromBinary(void const* bytes, unsigned int length);
    // 1 when the address bytes are the same and, with a non-zero flag, the ports too.
    int compare(NyxSharedPtr<NyxIPAddress const> other, int comparePorts) const;
    // Dotted (or IPv6 numeric) text, with ":" and the port when the flag is set; empty when the
    // record has no family yet.
    NyxSharedPtr<NyxString> asString(int withPort) const;
    char const* toString(int detailed) const override;
    using NyxObject::toString;
    // Parses a numeric IPv4 or IPv6 address, keeping the port; anything else: FND.0001.
    void fromString(NyxSharedPtr<NyxString const> text, NyxError& error);
    void fromString(NyxSharedPtr<NyxString> text, NyxError& error);
    // The same for UTF-8 text; false, changing nothing, for anything but a numeric address.
    bool fromText(char const* text);

    // The record itself, for the socket layer.
    PRNetAddr const& record() const { return m_address; }
    PRNetAddr& record() { return m_address; }

private:
    PRNetAddr m_address{};
};
