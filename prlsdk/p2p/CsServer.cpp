/*
 * Turns a list of server names into a randomly ordered ring of addresses and steps through it.
 * ResolveDomainAsync drops the earlier state and opens one resolver per name; both AddDomainInfo
 * overloads then feed answered(), which counts the answers. The last answer shuffles the addresses
 * and sets the current position that GetIp reads and TryNextIp moves. Until then the position
 * equals end(), which stands for no address.
 */
#include "prlsdk/p2p/CsServer.h"

#include <cstdlib>
#include <numeric>
#include <utility>

#include "orvcl/exception.h"
#include "orvcl/sys/clock.h"
#include "orvlog/orvlog.h"

#define CS_STATUS(...) orvlog_status(orvcl::get_service_name(), __PRETTY_FUNCTION__, __VA_ARGS__)
#define CS_ERROR(...) orvlog_error(orvcl::get_service_name(), __PRETTY_FUNCTION__, __VA_ARGS__)

CsServer::~CsServer()
{
    releaseResolvers();
}

void CsServer::releaseResolvers()
{
    // One at a time, in order: each release waits for its DNS service to stop.
    while (!m_resolvers.empty())
        m_resolvers.erase(m_resolvers.begin());
}

void CsServer::ResolveDomainAsync(const std::string& names, const callback& report)
{
    CS_STATUS("%s", "enter");
    releaseResolvers();
    m_tIpMap.clear();
    m_current = m_tIpMap.end();
    m_bResolved = false;
    m_answers = 0;

    std::size_t at = 0;
    // "a.test, b.test" yields two resolvers, and repeated separators yield no empty names.
    // m_resolvers.size() is the number of answers to wait for, so answers must not be counted
    // before this loop is done.
    while ((at = names.find_first_not_of(", ", at)) != std::string::npos) {
        const std::size_t end = std::min(names.find_first_of(", ", at), names.size());
        m_resolvers.push_back(std::make_shared<resolver_holder>(names.substr(at, end - at), report));
        at = end;
    }
}

bool CsServer::AddDomainInfo(const orvnet::dns::host_info& info)
{
    // The map's size before the insertion is the next key, so keys run 0, 1, 2 without gaps, as
    // the shuffle needs.
    for (const auto& address : info.addresses)
        m_tIpMap.emplace(static_cast<int>(m_tIpMap.size()), tag_st_ip_domain_pair{address, info.host_name});
    return answered();
}

bool CsServer::AddDomainInfo(const orvnet::dns::error_info& info)
{
    CS_ERROR("error: domain=[%s], error=[%d]", info.host_name.c_str(), static_cast<int>(info.code));
    // A failed name counts as an answer too, otherwise one bad name would keep the others'
    // addresses from ever becoming current.
    return answered();
}

bool CsServer::answered()
{
    if (++m_answers != static_cast<int>(m_resolvers.size()))
        return false;
    releaseResolvers();

    const int count = static_cast<int>(m_tIpMap.size());
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Fisher-Yates shuffle of the keys: with three addresses, position 1 swaps with 0 or 1, then
    // position 2 with 0, 1 or 2.
    for (int i = 1; i < count; ++i)
        std::swap(order[i], order[std::rand() % (i + 1)]);
    IpMap shuffled;
    for (int i = 0; i < count; ++i) {
        auto& entry = shuffled[i] = std::move(m_tIpMap[order[i]]);
        CS_STATUS("domain=%s, resolvedIp=%s, idx=%d", entry.domain.c_str(), entry.ip.c_str(), i);
    }
    m_tIpMap = std::move(shuffled);
    // Set only after the assignment, which replaces the map's elements. If every name failed,
    // begin() equals end() and there is still no current address, though the result is true.
    m_current = m_tIpMap.begin();
    m_bResolved = !m_tIpMap.empty();
    return true;
}

std::string CsServer::GetIp() const
{
    return m_current == m_tIpMap.end() ? std::string() : m_current->second.ip;
}

bool CsServer::GetIp(tag_st_ip_domain_pair& out) const
{
    if (m_current == m_tIpMap.end())
        return false;
    out = m_current->second;
    return true;
}

void CsServer::TryNextIp()
{
    CS_STATUS("%s", "OrvCsConfig::TryNextIp");
    if (m_tIpMap.empty()) {
        CS_ERROR("%s", "CsServer::TryNextIp failed m_tIpMap empty");
        return;
    }
    // While a resolution is open there is no current address to move from: its completion sets one.
    if (m_current == m_tIpMap.end())
        return;
    // With a single address the first call already wraps: the address stays the same and
    // m_bResolved turns false.
    if (++m_current == m_tIpMap.end()) {
        m_bResolved = false;
        m_current = m_tIpMap.begin();
    }
}

bool CsServer::InterfaceNameGet(const std::string&, std::string& name) const
{
    name = "unknown";
    return true;
}

std::uint32_t OrvCsUtility::GetSDPTimestamp()
{
    return orvcl::sys::interval_now();
}
