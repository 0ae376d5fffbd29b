/*
 * Picks the body class by media type, with PlainContents as the fallback for types that have no
 * parser here.
 */
#include "platform/resip/Contents.h"

#include "platform/resip/BaseException.h"
#include "platform/resip/MultipartMixedContents.h"
#include "platform/resip/SdpContents.h"

namespace resip {

std::unique_ptr<Contents> Contents::parse(const Mime& type, std::string bytes)
{
    try {
        if (type == SdpContents::type()) {
            return SdpContents::parse(bytes);
        }
        if (type == Mime("multipart", "mixed")) {
            return MultipartMixedContents::parse(type, bytes);
        }
    } catch (const ParseException&) {
        // Other exceptions, such as std::bad_alloc, still reach the caller.
        return nullptr;
    }
    // Reached only when neither type matched, so bytes is still whole and can be moved.
    return std::make_unique<PlainContents>(std::move(bytes), type);
}

} // namespace resip
