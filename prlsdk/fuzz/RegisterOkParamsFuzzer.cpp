// The keep-alive headers of a registrar's 200 answer, as the registration service reads them:
// the input is split into header values at line feeds under the names it reads, and whatever the
// values hold, the numbers stay within one day and the keep-alive bounds stay ordered.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "prlsdk/st_reg/st_reg_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string names[] = {"Orv-Ping-Expires", "Orv-Keepalive", "Orv-Keepalive-Expires",
                                        "Orv-PingInCall-Expires"};
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> values;
    for (size_t at = 0; at <= input.size();) {
        const size_t end = std::min(input.find('\n', at), input.size());
        values.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    std::vector<tag_orvane_extension_data> headers;
    for (size_t i = 0; i < values.size(); ++i)
        headers.push_back({orvcl::pod::view(names[i % 4]), orvcl::pod::view(values[i])});
    const tag_orvane_custom_data custom{{0, nullptr}, {static_cast<int32_t>(headers.size()), headers.data()}};
    st_reg::tag_ev_register_ok_info out;
    if (st_reg::st_reg_extract_custom_register_ok_params(custom, out) != static_cast<int>(headers.size()))
        std::abort();
    for (uint32_t seconds : {out.ping_expires, out.ping_in_call_expires, out.keepalive_expires, out.keepalive_min,
                             out.keepalive_max})
        if (seconds > 86400)
            std::abort();
    if (out.keepalive_max < out.keepalive_min)
        std::abort();
    const uint32_t expiry = st_reg::registration_expiry(out.ping_expires);
    if (expiry < 60 || expiry > 10000)
        std::abort();
    return 0;
}
