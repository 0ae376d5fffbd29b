// Reads any bytes as a multipart/mixed body with boundary "b1"; whatever parses is printed.
#include "platform/resip/BaseException.h"
#include "platform/resip/MultipartMixedContents.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const resip::Mime type = resip::Mime::parse("multipart/mixed;boundary=b1");
    try {
        resip::MultipartMixedContents::parse(type, std::string(reinterpret_cast<const char*>(data), size))->encode();
    } catch (const resip::ParseException&) {
    }
    return 0;
}
