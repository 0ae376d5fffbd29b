// Reads any bytes as SDP; whatever parses is walked and printed.
#include "platform/resip/BaseException.h"
#include "platform/resip/SdpContents.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        auto sdp = resip::SdpContents::parse(std::string(reinterpret_cast<const char*>(data), size));
        for (const auto& medium : sdp->session().media()) {
            medium.codecs();
            medium.getConnections();
        }
        sdp->encode();
    } catch (const resip::ParseException&) {
    }
    return 0;
}
