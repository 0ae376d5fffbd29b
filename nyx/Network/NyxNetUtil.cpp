#include "nyx/Network/NyxNetUtil.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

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

namespace {

// The interface's own address of one RTM_NEWADDR message: its local address, else its address
// (the one getifaddrs gives); null when it has neither.
in_addr const* ownAddress(nlmsghdr const* header)
{
    auto const* message = static_cast<ifaddrmsg const*>(NLMSG_DATA(header));
    in_addr const* local = nullptr;
    in_addr const* address = nullptr;
    int length = static_cast<int>(IFA_PAYLOAD(header));
    for (auto const* attribute = IFA_RTA(message); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (RTA_PAYLOAD(attribute) < sizeof(in_addr))
            continue;
        if (attribute->rta_type == IFA_LOCAL)
            local = static_cast<in_addr const*>(RTA_DATA(attribute));
        else if (attribute->rta_type == IFA_ADDRESS)
            address = static_cast<in_addr const*>(RTA_DATA(attribute));
    }
    return local ? local : address;
}

}  // namespace

// One dump of the IPv4 addresses from rtnetlink: what getifaddrs lists for IPv4, in the same
// order, without its dumps of every link and every family. Loopback (127.0.0.1) is skipped.
bool NyxNetUtil::localIPv4Addresses(std::vector<std::string>& addresses)
{
    int const fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool complete = false;
    bool failed = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
                  static_cast<ssize_t>(sizeof request);
    std::vector<std::string> found;
    alignas(nlmsghdr) char buffer[32768];  // more than the kernel puts in one part of a dump
    while (!failed && !complete) {
        ssize_t const received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        failed = received <= 0;
        int remaining = failed ? 0 : static_cast<int>(received);
        for (auto const* header = reinterpret_cast<nlmsghdr const*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                complete = header->nlmsg_type == NLMSG_DONE;
                failed = !complete;
                break;
            }
            in_addr const* const address = header->nlmsg_type == RTM_NEWADDR ? ownAddress(header) : nullptr;
            if (!address || address->s_addr == PR_htonl(INADDR_LOOPBACK))
                continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, address, text, sizeof text);
            found.push_back(text);
        }
    }
    ::close(fd);
    if (failed)
        return false;
    addresses = std::move(found);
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
