// Recordings of a picture stream: "I420" into a YUV4MPEG2 clip, the coded formats ("H264",
// "H263" and the engine's own "VIZO", which is H.264) into a Matroska file through libavformat,
// the pictures coded for it. H.264 parameter sets go into the file's codec private data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vidbase/IOrvCoreVideo.h"

namespace vidbase {

class recorder {
public:
    virtual ~recorder() = default;
    // Records one I420 picture; pictures of another size than the first are scaled to it.
    virtual void picture(const std::uint8_t* i420, int width, int height) = 0;

    // A recorder writing to the path, or null when the file cannot be made.
    static std::unique_ptr<recorder> open(const std::string& path, const IOrvCoreVideo::CodecInst& codec);
};

} // namespace vidbase
