#include "nyx/Network/NyxNetUtil.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <prnetdb.h>
#include <prsystem.h>

#include "nyx/Network/NyxIPAddress.h"
#include "nyx/Network/NyxNetworkSupport.h"

short NyxNetUtil::ntohs(short value) { return static_cast<short>(PR_ntohs(static_cast<PRUint16>(value))); }
short NyxNetUtil::htons(short value) { return static_cast<short>(PR_htons(static_cast<PRUint16>(value))); }
int NyxNetUtil::ntohl(int value) { return static_cast<int>(PR_ntohl(static_cast<PRUint32>(value))); }
int NyxNetUtil::htonl(int value) { return static_cast<int>(PR_htonl(static_cast<PRUint32>(value))); }

void NyxNetUtil::inet_addr(NyxSharedPtr<NyxString> text, void* buffer, unsigned int size, NyxError& error)
{
    if (nyx_net::failed(error))
        return;
    NyxIPAddress address;
    address.fromString(text, error);
    if (nyx_net::failed(error))
        return;
    if (address.toBinary(nullptr, 0) > size || !buffer)
        error = NyxCommonErrors::FND_commonUnknownError;
    else
        address.toBinary(buffer, size);
}

NyxSharedPtr<NyxString> NyxNetUtil::getLocalHostName(NyxError& error)
{
    if (nyx_net::failed(error))
        return NyxSharedPtr<NyxString>();
    char name[512] = {};
    if (PR_GetSystemInfo(PR_SI_HOSTNAME, name, sizeof name) != PR_SUCCESS) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return NyxSharedPtr<NyxString>();
    }
    return NyxString::make(name);
}

// The interface list comes from getifaddrs, which hands out every address of every interface at
// once; loopback (127.0.0.1) is skipped, the others are kept in the system's order.
bool NyxNetUtil::localIPv4Addresses(std::vector<std::string>& addresses)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    addresses.clear();
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        in_addr address = reinterpret_cast<sockaddr_in const*>(entry->ifa_addr)->sin_addr;
        if (address.s_addr == PR_htonl(INADDR_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        addresses.push_back(text);
    }
    freeifaddrs(list);
    return true;
}

NyxSharedPtr<NyxString> NyxNetUtil::getLocalIP4Addresses(unsigned int index, NyxError& error)
{
    std::vector<std::string> addresses;
    if (!localIPv4Addresses(addresses)) {
        error = NyxCommonErrors::FND_commonUnknownError;
        return NyxSharedPtr<NyxString>();
    }
    if (index >= addresses.size()) {
        error = NyxCommonErrors::FND_commonIndexOutOfRange;
        return NyxSharedPtr<NyxString>();
    }
    error = NyxError();
    return NyxString::make(addresses[index].c_str());
}
