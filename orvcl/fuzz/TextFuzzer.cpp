// Percent decoding and the UTF-8 / UTF-16 conversions over arbitrary bytes: no crash, no read
// or write outside the buffers, and what UnicodeToUtf8 writes is valid UTF-8 that converts back
// to the same units.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orvcl/sys/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string decoded = orvcl::sys::unescape_url(bytes);
    if (decoded.size() > bytes.size())
        std::abort();
    if (orvcl::sys::unescape_url(orvcl::sys::escape_url(bytes)) != bytes && bytes.find('\0') == std::string::npos)
        std::abort();

    const std::string text(bytes.c_str()); // up to the first NUL, as the C conversions read it
    std::vector<char16_t> units(text.size() + 1);
    orvcl::sys::Utf8ToUnicode(text.c_str(), units.data());

    std::vector<char> utf8(units.size() * 3 + 1);
    orvcl::sys::UnicodeToUtf8(units.data(), utf8.data(), utf8.size());
    std::vector<char16_t> again(std::strlen(utf8.data()) + 1);
    orvcl::sys::Utf8ToUnicode(utf8.data(), again.data());
    if (std::u16string(units.data()) != std::u16string(again.data()))
        std::abort();
    return 0;
}
