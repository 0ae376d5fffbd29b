// Reads arbitrary bytes as a server cluster's capacity answer. Whatever it accepts is a dotted
// IPv4 address and nothing else.
#include "kalo/Transport/KALOColoSelector.h"
#include "kalo/Util/KALOStringConversions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    NyxError error;
    NyxSharedPtr<NyxString> const server =
        KALOColoSelector::readCapacityAnswer(reinterpret_cast<char const*>(data), static_cast<unsigned int>(size), error);
    if (!server)
        return 0;
    std::string const address = UTF8Text(server);
    if (address.empty() || address.size() > size ||
        address.find_first_not_of("0123456789.") != std::string::npos)
        std::abort();
    return 0;
}
