// Bytes from the network as a started video stream reads them: the input is cut into packets,
// each handed to the RTP or the RTCP path. Whatever they hold, the stream and its pipeline stay
// within their buffers and go on, and the frames they decode reach the host function whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "prlsdk/fuzz/SecondCommonLibrary.h"
#include "prlsdk/prlsdk/video_stream.h"
#include "prlsdk/tests/StreamTestSupport.h"

namespace {

// The host function: a frame of the size the pipeline gave last, four bytes a pixel at most.
void on_frame(prlsdk_video_render_cb_code code, void* data, void*)
{
    static int width = 0, height = 0;
    if (code == PRLSDK_VIDEO_RENDER_FRAME_SIZE) {
        width = static_cast<const int32_t*>(data)[0];
        height = static_cast<const int32_t*>(data)[1];
        return;
    }
    const auto& frame = *static_cast<const prlsdk::video_frame_data*>(data);
    if (frame.length < 0 || (frame.length > 0 && frame.data == nullptr) || int64_t(frame.length) > int64_t(width) * height * 4)
        std::abort();
}

// One stream for the whole run, receiving only, with an external renderer.
struct ReceivingStream {
    ReceivingStream()
    {
        flux_video_init();
        auto media = std::make_shared<prlsdk::video_media_info>(PRLSDK_MEDIA_MODE_RECVONLY);
        tag_prlsdk_video_render record{};
        record.kind = 0;
        record.u.external.pixel_format = 0;
        record.u.external.callback = &on_frame;
        prlsdk::media_device_info renderer(prlsdk::device_kind_renderer, "");
        renderer.render = prlsdk::deep_pointer<prlsdk::video_render>(std::make_shared<prlsdk::video_render>(record));
        media->render = {renderer};
        prlsdk::stream_allocation_info info = prlsdk_test::allocation(false, PRLSDK_MEDIA_MODE_RECVONLY, media);
        info.sdk_settings = &settings;
        stream = std::make_unique<prlsdk::video_stream>(queue, info, 1);
        stream->connection_mode = rm_network_conn_receive_only;
        stream->connected = true;
        stream->start_media();
        if (stream->rtp_slot.load() == nullptr || stream->rtcp_slot.load() == nullptr)
            std::abort(); // a stream without its inputs would read nothing
    }
    prlsdk::settings settings;
    orvcl::smx::event_queue queue;
    std::unique_ptr<prlsdk::video_stream> stream;
};

} // namespace

// Each packet: a byte whose low bit chooses RTCP and whose others with the next byte give the
// length, then that many bytes (fewer at the end).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ReceivingStream receiving;
    prlsdk::video_stream& stream = *receiving.stream;
    for (std::size_t at = 0; at + 2 <= size;) {
        const bool rtcp = data[at] & 1;
        const std::size_t wanted = (std::size_t(data[at] >> 1) << 8 | data[at + 1]) % 1501;
        at += 2;
        const std::size_t length = std::min(wanted, size - at);
        std::vector<char> packet(data + at, data + at + length); // the stream may work in the buffer
        if (rtcp)
            stream.on_read_rtcp_data(packet.size(), packet.data());
        else
            stream.on_read_rtp_data(packet.size(), packet.data());
        at += length;
    }
    while (receiving.queue.pop()) {
    }
    return 0;
}
