#pragma once
// Property lists of arrays nested in one another, in either form, for the readers' checks of depth
// and size.

#include <cstdint>
#include <string>
#include <vector>

namespace deep_plists {

// `levels` arrays in XML, each inside the one before.
inline std::string nestedXmlArrays(int levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    text.reserve(text.size() + std::size_t(levels) * 15 + 8);
    for (int i = 0; i < levels; ++i)
        text += "<array>";
    for (int i = 0; i < levels; ++i)
        text += "</array>";
    return text + "</plist>\n";
}

// A binary list of arrays, object i holding the references `refs[i]` (the top object is 0), with
// four-byte references and offsets.
inline std::string binaryArrays(std::vector<std::vector<std::uint32_t>> const& refs)
{
    auto const put = [](std::string& out, std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xff);
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (auto const& object : refs) {
        offsets.push_back(out.size());
        if (object.size() < 15) {
            out += char(0xa0 | object.size());
        } else {
            out += char(0xaf);
            out += char(0x12);
            put(out, object.size(), 4);
        }
        for (std::uint32_t const ref : object)
            put(out, ref, 4);
    }
    std::uint64_t const table = out.size();
    for (std::uint64_t const offset : offsets)
        put(out, offset, 4);
    out.append(6, '\0');
    out += char(4);
    out += char(4);
    put(out, refs.size(), 8);
    put(out, 0, 8);
    put(out, table, 8);
    return out;
}

// `levels` arrays in binary, each holding `copies` references to the next one: with one copy a
// nesting `levels` deep, with two 2^levels values in a few hundred bytes.
inline std::string chainedBinaryArrays(int levels, int copies = 1)
{
    std::vector<std::vector<std::uint32_t>> refs(static_cast<std::size_t>(levels));
    for (int i = 0; i + 1 < levels; ++i)
        refs[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(copies), std::uint32_t(i + 1));
    return binaryArrays(refs);
}

} // namespace deep_plists
