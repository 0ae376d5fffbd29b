// Clip headers and frame lines from a file: every input gives an answer, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vidbase/Y4M.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto end = text.find('\n');
    vidbase::y4m_format format;
    if (vidbase::parse_y4m_header(text.substr(0, end), format) && format.frame_size() == 0)
        __builtin_trap(); // an accepted header always describes a picture
    if (end != std::string_view::npos)
        vidbase::is_y4m_frame_header(text.substr(end + 1));
    return 0;
}
