#include "prlsdk/rm_network/synch_resolver.h"

#include <vector>

namespace orvnet::dns {
namespace {

std::vector<std::string> copy_all(const tag_pod_string* texts, std::uint32_t count)
{
    std::vector<std::string> copies;
    copies.reserve(count);
    for (std::uint32_t i = 0; texts && i < count; ++i)
        copies.push_back(orvcl::pod::copy(texts[i]));
    return copies;
}

} // namespace

synch_resolver::synch_resolver(const std::string& host, int timeout_ms)
{
    resolver_ = std::make_shared<resolver>(
        host, [this](tag_orvnet_dns_event_code code, void* data) { callback(code, data); });
    resolver_->wait(timeout_ms);
    std::lock_guard guard(lock_);
    waited_ = true;
}

void synch_resolver::callback(tag_orvnet_dns_event_code code, void* data)
{
    std::lock_guard guard(lock_);
    if (!data || waited_)
        return;
    if (code == orvnet_dns_resolved) {
        const auto& host = *static_cast<const tag_orvnet_dns_host*>(data);
        auto info = std::make_shared<host_info>();
        info->host_name = orvcl::pod::copy(host.host_name);
        info->addresses = copy_all(host.addresses, host.address_count);
        info->aliases = copy_all(host.aliases, host.alias_count);
        host_info_ = std::move(info);
    } else if (code == orvnet_dns_failed) {
        const auto& failure = *static_cast<const tag_orvnet_dns_error*>(data);
        auto info = std::make_shared<error_info>();
        info->host_name = orvcl::pod::copy(failure.host_name);
        info->code = static_cast<tag_orvnet_dns_error_code>(failure.error_code);
        error_info_ = std::move(info);
    }
}

} // namespace orvnet::dns
