// The registration service's reports as the SDK's adapter reads them: the input is split at line
// feeds into alternating header names and values, which are read as a registration answer's
// keep-alive entry and as an incoming call's headers, the first lines also serving as the call's
// parties, and as an account-info notification's contents (type and body). Whatever they hold, the
// keep-alive values are those of an item or the defaults, the incoming call's create info agrees
// with itself, and the billing text is the body of a "billing+xml" content.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "prlsdk/fuzz/SecondCommonLibrary.h"
#include "prlsdk/prlsdk/service_wrappers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t at = 0; at <= input.size();) {
        const size_t end = std::min(input.find('\n', at), input.size());
        lines.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    std::vector<tag_orvane_extension_data> headers;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
        headers.push_back({orvcl::pod::view(lines[i]), orvcl::pod::view(lines[i + 1])});
    const tag_orvane_extension_data_list list{static_cast<int32_t>(headers.size()), headers.data()};

    int32_t minimum = 0, maximum = 0;
    prlsdk::read_keepalive(list, minimum, maximum);
    if (headers.empty() && (minimum != 58 || maximum != 598))
        std::abort();

    tag_st_reg_incoming_session_info info{};
    info.call = &info;
    info.params.remote_user = orvcl::pod::view(lines[0]);
    info.params.local_user = orvcl::pod::view(lines.size() > 1 ? lines[1] : lines[0]);
    info.params.custom.headers = list;
    info.refresh_interval = static_cast<uint32_t>(size);
    const auto created = prlsdk::st_reg::incoming_create_info(info, nullptr);
    if (created->has_conf_id == created->conf_id.empty())
        std::abort();
    if ((created->from.point.kind == prlsdk::end_point::telephone) != created->pstn)
        std::abort();
    if (created->from.point.number != lines[0] || created->protocol_session != &info)
        std::abort();

    const tag_orvane_custom_data notification{list, {}};
    const std::optional<std::string> billing = prlsdk::billing_info(notification);
    if (billing && std::none_of(headers.begin(), headers.end(), [&](const tag_orvane_extension_data& item) {
            return orvcl::pod::copy(item.value) == *billing;
        }))
        std::abort();
    return 0;
}
