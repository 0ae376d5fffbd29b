/*
 * Builds the fixed codec table once, on first use, and matches records against it by name alone,
 * so payload type, size and rates play no part in recognising a codec.
 */
#include "platform/vidbase/Codecs.h"

#include <strings.h>

#include <cstring>

namespace vidbase {
namespace {

IOrvCoreVideo::CodecInst codec(std::int8_t type, const char* name, int bit_rate, int max_bit_rate, int frame_rate,
                               int width, int height, std::initializer_list<std::uint8_t> config = {})
{
    IOrvCoreVideo::CodecInst c;
    // Zeroing first keeps plName terminated, since strncpy copies at most one byte less than the
    // field holds.
    std::memset(&c, 0, sizeof c);
    c.plType = type;
    std::strncpy(c.plName, name, sizeof c.plName - 1);
    c.bitRate = bit_rate;
    c.maxBitRate = max_bit_rate;
    c.frameRate = std::uint8_t(frame_rate);
    c.width = std::uint16_t(width);
    c.height = std::uint16_t(height);
    c.configParameterSize = std::uint8_t(config.size());
    std::copy(config.begin(), config.end(), c.configParameters);
    return c;
}

} // namespace

const std::vector<IOrvCoreVideo::CodecInst>& codec_list()
{
    // 130 lies beyond std::int8_t, so the I420 entry passes -126, the same eight bits.
    static const std::vector<IOrvCoreVideo::CodecInst> list = {
        codec(123, "VIZO", 300, 2000, 30, 640, 480),
        // profile_idc 66 with constraint_set0 and set1 (constrained baseline), level 3.1
        codec(126, "H264", 300, 2000, 30, 640, 480, {0x42, 0xe0, 0x1f}),
        codec(34, "H263", 128, 1000, 15, 352, 288),
        codec(static_cast<std::int8_t>(130), "I420", 0, 0, 30, 640, 480),
    };
    return list;
}

bool is_known_codec(const IOrvCoreVideo::CodecInst& codec)
{
    // The bounded length is checked first because strcasecmp would read past a name that fills its
    // whole field.
    const std::size_t length = strnlen(codec.plName, sizeof codec.plName);
    if (length == sizeof codec.plName)
        return false; // not terminated
    for (const auto& known : codec_list())
        if (strcasecmp(known.plName, codec.plName) == 0)
            return true;
    return false;
}

} // namespace vidbase
