#pragma once

// Texts that the bounds tests build: an item written many times.
#include <cstddef>
#include <string>

namespace resip_test {

// item written count times, apart by separator.
inline std::string times(const std::string& item, size_t count, const std::string& separator = "")
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += (i == 0 ? "" : separator) + item;
    }
    return out;
}

// before, then item as often as keeps the whole within bytes, then after.
inline std::string filled(const std::string& before, const std::string& item, const std::string& after, size_t bytes)
{
    std::string out = before;
    while (out.size() + item.size() + after.size() <= bytes) {
        out += item;
    }
    return out + after;
}

} // namespace resip_test
