// A peer's "candidate" attribute decoded into a candidate record: any bytes decode or fail
// without reading past the text, and a line that decodes has a port in 1..65535 and a known
// component.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "prlsdk/rm_network/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    rm_network::ice_comp_info info;
    if (rm_network::system::decode_component(info, line) &&
        (info.port == 0 || (info.component != 1 && info.component != 2)))
        std::abort();
    return 0;
}
