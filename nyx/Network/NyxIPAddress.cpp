#include "nyx/Network/NyxIPAddress.h"

#include <cstdlib>
#include <cstring>

#include <prnetdb.h>

#include "nyx/Errors/NyxException.h"
#include "nyx/Network/NyxNetworkSupport.h"

namespace {

PRNetAddr* newRecord()
{
    auto* record = static_cast<PRNetAddr*>(std::calloc(1, sizeof(PRNetAddr)));
    if (!record)
        throw NyxOutOfMemoryException(NyxSharedPtr<NyxString>());
    return record;
}

}  // namespace

NyxIPAddress::NyxIPAddress() : m_address(newRecord()) {}

NyxIPAddress::NyxIPAddress(NyxIPAddress const& other) : NyxObject(), m_address(newRecord())
{
    *m_address = *other.m_address;
}

NyxIPAddress::~NyxIPAddress() { std::free(m_address); }

// The port sits in the family's own field; both families keep it at the same place.
unsigned short NyxIPAddress::port() const { return m_address->inet.port; }

void NyxIPAddress::setPort(unsigned short port) { m_address->inet.port = port; }

unsigned int NyxIPAddress::toBinary(void* buffer, unsigned int size) const
{
    bool ipv4 = m_address->raw.family == PR_AF_INET;
    unsigned int length = ipv4 ? 4 : 16;
    if (buffer && size >= length)
        std::memcpy(buffer, ipv4 ? static_cast<void const*>(&m_address->inet.ip) : &m_address->ipv6.ip, length);
    return length;
}

int NyxIPAddress::fromBinary(void const* bytes, unsigned int length)
{
    if (length == 4) {
        m_address->inet.family = PR_AF_INET;
        std::memcpy(&m_address->inet.ip, bytes, 4);
        return 1;
    }
    if (length == 16) {
        m_address->ipv6.family = PR_AF_INET6;
        std::memcpy(&m_address->ipv6.ip, bytes, 16);
        return 1;
    }
    return 0;
}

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
    if (m_address->raw.family != PR_AF_INET && m_address->raw.family != PR_AF_INET6)
        return NyxSharedPtr<NyxString>();
    char text[255] = {};
    PRNetAddr numeric = *m_address;
    if (PR_NetAddrToString(&numeric, text, sizeof text) != PR_SUCCESS)
        return NyxSharedPtr<NyxString>();
    NyxSharedPtr<NyxString> result = NyxString::make(text);
    if (withPort) {
        result->append(NyxString(":"));
        result->append(NyxString::make(port()));
    }
    return result;
}

char const* NyxIPAddress::toString(int) const
{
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
    std::string host = nyx_net::utf8(text);
    PRNetAddr parsed;
    std::memset(&parsed, 0, sizeof parsed);
    if (host.empty() || PR_StringToNetAddr(host.c_str(), &parsed) != PR_SUCCESS) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return;
    }
    unsigned short kept = port();
    *m_address = parsed;
    setPort(kept);
}

void NyxIPAddress::fromString(NyxSharedPtr<NyxString> text, NyxError& error)
{
    fromString(NyxSharedPtr<NyxString const>(text), error);
}
