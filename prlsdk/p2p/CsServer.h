#pragma once
// The addresses under which the signalling server is reached: its domain names resolved through
// the common library's DNS service, all answers shuffled into one list, and a current address that
// moves on when a registration fails. The SDP time stamp helper lives here too.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvnet/dns/resolver.h"
#include "orvnet/dns/service.h"

struct tag_st_ip_domain_pair {
    std::string ip;     // dotted address text
    std::string domain; // the name it was resolved from
};

// Not thread-safe: every call runs on the registration service's thread. The DNS services report
// on their own threads through the callback, which must hand the answers over to that thread.
class CsServer {
public:
    using callback = std::function<void(tag_orvnet_dns_event_code, void*)>;
    // One DNS service per name; releasing the last share unregisters, stops and releases it.
    using resolver_holder = orvnet::dns::resolver;

    CsServer() = default;
    virtual ~CsServer();
    CsServer(const CsServer&) = delete;
    CsServer& operator=(const CsServer&) = delete;

    // Starts over: one resolution per name of the list (separated by commas and blanks). Throws
    // std::runtime_error when a DNS service cannot be created or registered with.
    void ResolveDomainAsync(const std::string& names, const callback& report);
    // Record one name's answer; true when it was the resolution's last one, which shuffles the
    // list and makes its first entry current.
    bool AddDomainInfo(const orvnet::dns::host_info& info);
    bool AddDomainInfo(const orvnet::dns::error_info& info);

    // The current address; empty (or false, out unchanged) when there is none.
    std::string GetIp() const;
    bool GetIp(tag_st_ip_domain_pair& out) const;
    // Moves to the next address; past the last one back to the first, clearing m_bResolved.
    void TryNextIp();
    bool InterfaceNameGet(const std::string& address, std::string& name) const;

    // A resolution completed with addresses and the rotation has not wrapped around since.
    bool m_bResolved = false;

private:
    using IpMap = std::map<int, tag_st_ip_domain_pair>;

    bool answered();
    void releaseResolvers();

    IpMap m_tIpMap;
    IpMap::const_iterator m_current = m_tIpMap.end();
    std::vector<std::shared_ptr<resolver_holder>> m_resolvers;
    int m_answers = 0;
};

class OrvCsUtility {
public:
    // The wrapping millisecond clock: session id and version of the origin line of SDP bodies.
    static std::uint32_t GetSDPTimestamp();
};
