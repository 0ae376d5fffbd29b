// A peer's session description as the signalling service takes it from a received message into
// the SDK's media records: the input is the body, after a first byte that picks an SDP body
// (even) or a multipart one with boundary "b1" (odd). The public records handed to the
// application hold what the SDK's records hold: both write the same SDP.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/resip/BaseException.h"
#include "platform/resip/Mime.h"
#include "prlsdk/fuzz/SecondCommonLibrary.h"
#include "prlsdk/st_rsip_protocol/st_protocol_custom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const resip::Mime multipart = resip::Mime::parse("multipart/mixed;boundary=b1");
    resip::SipMessage message;
    message.setBody(data[0] & 1 ? multipart : resip::SdpContents::type(),
                    std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    st_protocol::media_data media;
    try {
        st_protocol::extract_sdp_params(message, media);
    } catch (const resip::ParseException&) {
        return 0;
    }
    tag_st_media_data records{};
    media.get(records);
    const st_protocol::media_data handed_out(records);
    if (st_protocol::make_sdp(media, 1).encode() != st_protocol::make_sdp(handed_out, 1).encode())
        std::abort();
    return 0;
}
