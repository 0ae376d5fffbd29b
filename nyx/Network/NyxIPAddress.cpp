/*
 * Holds one IPv4 or IPv6 address with its port in an NSPR record and converts it to and from raw
 * bytes and text. The family field decides how the other fields are read, so both parsers set it
 * along with the address. Parsing replaces the address but leaves the port alone, which lets the
 * port be set before or after.
 */
#include "nyx/Network/NyxIPAddress.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include <prnetdb.h>

#include "nyx/Network/NyxNetworkSupport.h"


NyxIPAddress::NyxIPAddress() = default;

NyxIPAddress::NyxIPAddress(NyxIPAddress const& other) : NyxObject(), m_address(other.m_address) {}

NyxIPAddress::~NyxIPAddress() = default;

// The port sits in the family's own field; both families keep it at the same place.
unsigned short NyxIPAddress::port() const { return m_address.inet.port; }

void NyxIPAddress::setPort(unsigned short port) { m_address.inet.port = port; }

// Returns the length the address needs even when nothing was copied, so a null or short buffer
// serves as a size query: an IPv6 address with size 4 copies nothing and returns 16.
unsigned int NyxIPAddress::toBinary(void* buffer, unsigned int size) const
{
    bool ipv4 = m_address.raw.family == PR_AF_INET;
    unsigned int length = ipv4 ? 4 : 16;
    if (buffer && size >= length)
        std::memcpy(buffer, ipv4 ? static_cast<void const*>(&m_address.inet.ip) : &m_address.ipv6.ip, length);
    return length;
}

// Lengths other than 4 and 16 return 0 and leave the record unchanged.
int NyxIPAddress::fromBinary(void const* bytes, unsigned int length)
{
    if (length == 4) {
        m_address.inet.family = PR_AF_INET;
        std::memcpy(&m_address.inet.ip, bytes, 4);
        return 1;
    }
    if (length == 16) {
        m_address.ipv6.family = PR_AF_INET6;
        std::memcpy(&m_address.ipv6.ip, bytes, 16);
        return 1;
    }
    return 0;
}

// Tests equality, not order: 1 means equal. The lengths are compared first, so an IPv4 address
// never equals an IPv6 one.
int NyxIPAddress::compare(NyxSharedPtr<NyxIPAddress const> other, int comparePorts) const
{
    if (!other)
        return 0;
    unsigned char mine[16], theirs[16];
    unsigned int length = toBinary(mine, sizeof mine);
    if (other->toBinary(theirs, sizeof theirs) != length || std::memcmp(mine, theirs, length) != 0)
        return 0;
    return !comparePorts || port() == other->port() ? 1 : 0;
}

NyxSharedPtr<NyxString> NyxIPAddress::asString(int withPort) const
{
    if (m_address.raw.family != PR_AF_INET && m_address.raw.family != PR_AF_INET6)
        return NyxSharedPtr<NyxString>();
    char text[255] = {};
    PRNetAddr numeric = m_address;
    // A v4 address is written by the system's own routine, which gives the same dotted form at a
    // fraction of the cost.
    bool const written = m_address.raw.family == PR_AF_INET
                             ? ::inet_ntop(AF_INET, &m_address.inet.ip, text, sizeof text) != nullptr
                             : PR_NetAddrToString(&numeric, text, sizeof text) == PR_SUCCESS;
    if (!written)
        return NyxSharedPtr<NyxString>();
    if (withPort) {
        std::size_t const end = std::strlen(text);
        std::snprintf(text + end, sizeof text - end, ":%u", unsigned(port()));
    }
    return NyxString::make(text);
}

char const* NyxIPAddress::toString(int) const
{
    // The port is included whatever the argument says. Without a text for the address, the earlier
    // representation is returned.
    NyxSharedPtr<NyxString> text = asString(1);
    if (text) {
        auto ascii = text->toAscii();
        setStringRepresentation(ascii->data());
    }
    return stringRepresentation();
}

void NyxIPAddress::fromString(NyxSharedPtr<NyxString const> text, NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    if (!fromText(nyx_net::utf8(text).c_str()))
        error = NyxCommonErrors::FND_commonUnknownError;
}

// Accepts numeric text only and does no lookup, so false tells convertToIPAddress to resolve the
// host by name. The text must not be null.
bool NyxIPAddress::fromText(char const* text)
{
    PRNetAddr parsed;
    std::memset(&parsed, 0, sizeof parsed);
    if (!*text || PR_StringToNetAddr(text, &parsed) != PR_SUCCESS)
        return false;
    // Parsing goes into a separate record so that a failure changes nothing; the port is carried
    // over because the assignment would overwrite it.
    unsigned short kept = port();
    m_address = parsed;
    setPort(kept);
    return true;
}

void NyxIPAddress::fromString(NyxSharedPtr<NyxString> text, NyxError& error)
{
    fromString(NyxSharedPtr<NyxString const>(text), error);
}
