// Recordings of a picture stream: "I420" into a YUV4MPEG2 clip, the coded formats ("H264",
// "H263" and the engine's own "VIZO", which is H.264) into a Matroska file through libavformat.
// A received stream in the recording's format is kept as it came, from its first key frame on;
// other pictures are coded for the file. H.264 parameter sets go into the codec private data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vidbase/IOrvCoreVideo.h"
#include "platform/vidbase/Payload.h"

namespace vidbase {

class recorder {
public:
    virtual ~recorder() = default;
    // Records one I420 picture; pictures of another size than the first are scaled to it.
    virtual void picture(const std::uint8_t* i420, int width, int height) = 0;
    // Records a received frame of the format with its decoded picture (width × height): the
    // frame itself when the recording keeps that format, else the picture.
    virtual void received(const payload::frame&, payload::format, const std::uint8_t* i420, int width,
                          int height)
    {
        picture(i420, width, height);
    }
    // Whether a received stream of the format is kept as it came (it then waits for a key frame).
    virtual bool keeps(payload::format) const { return false; }
    // Whether the received frame it was last given was passed over, the recording waiting for a
    // key frame to begin with.
    virtual bool awaits_key_frame() const { return false; }

    // A recorder writing to the path, or null when the file cannot be made.
    static std::unique_ptr<recorder> open(const std::string& path, const IOrvCoreVideo::CodecInst& codec);
};

} // namespace vidbase
