#pragma once

#include <vector>

#include "platform/vidbase/IOrvCoreVideo.h"

namespace vidbase {

// The engine's codecs with their defaults, in list order: "VIZO" 123, "H264" 126 (constrained
// baseline), "H263" 34, "I420" 130 (raw pictures).
const std::vector<IOrvCoreVideo::CodecInst>& codec_list();

// Whether the record names a codec of the list (by name, without regard to letter case).
bool is_known_codec(const IOrvCoreVideo::CodecInst& codec);

} // namespace vidbase
