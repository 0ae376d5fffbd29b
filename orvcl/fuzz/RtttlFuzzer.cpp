// Ring-tone texts of any bytes: the header and the notes parse or raise the library's exception,
// never anything else, and every note read is within its ranges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orvcl/exception.h"
#include "orvcl/rtttl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace rt = orvcl::rtttl;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        rt::model header;
        const size_t start = rt::parse_headers(header, text);
        if (start > text.size() || header.bpm < 25 || header.bpm > 900 || header.duration < 1 || header.duration > 32)
            std::abort();
        rt::parse_notes(text, start, [](const rt::note_info& n, void*) {
            if ((n.duration != -1 && (n.duration < 1 || n.duration > 32)) || (n.octave != -1 && (n.octave < 4 || n.octave > 8)))
                std::abort();
            return true;
        }, nullptr);
    } catch (const orvcl::exception&) {
    }
    return 0;
}
