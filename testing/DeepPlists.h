#pragma once
// Property lists of arrays nested in one another, in either form, for the readers' checks of depth
// and size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace deep_plists {

// `levels` elements in XML, each inside the one before, opened by `open` and closed by `close`,
// after `prologue` (a document type, say).
inline std::string nestedXml(int levels, std::string_view open, std::string_view close, std::string_view prologue = {})
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text.reserve(text.size() + prologue.size() + std::size_t(levels) * (open.size() + close.size()) + 40);
    text.append(prologue).append("<plist version=\"1.0\">");
    for (int i = 0; i < levels; ++i)
        text.append(open);
    for (int i = 0; i < levels; ++i)
        text.append(close);
    return text + "</plist>\n";
}

// `levels` arrays in XML, each opened by `open`.
inline std::string nestedXmlArrays(int levels, std::string_view open = "<array>", std::string_view prologue = {})
{
    return nestedXml(levels, open, "</array>", prologue);
}

// Nestings that a scan blind to quotes misses: a document type whose quoted "[" seems to open an
// internal subset that runs to the end, and start tags that a quoted "/>" seems to end empty.
inline std::string quotedDocumentTypeArrays(int levels)
{
    return nestedXmlArrays(levels, "<array>", "<!DOCTYPE plist \"[\">");
}
inline std::string quotedAttributeArrays(int levels)
{
    return nestedXmlArrays(levels, "<array a=\"/>\">");
}

// Arrays each followed by a comment that holds an end tag and opens with "<!-->", which a scan that
// ends a comment at a "-->" overlapping its own "<!--" takes for a closed comment and an end tag.
inline std::string commentListArrays(int levels)
{
    return nestedXmlArrays(levels, "<array><!--></>-->");
}

// A binary list of arrays, object i holding the references `refs[i]` (the top object is 0), and
// after them a text of 8-bit units when `text` is given, with four-byte references and offsets.
inline std::string binaryArrays(std::vector<std::vector<std::uint32_t>> const& refs, std::string_view text = {})
{
    auto const put = [](std::string& out, std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xff);
    };
    auto const counted = [&](std::string& out, unsigned marker, std::size_t count) {
        if (count < 15) {
            out += char(marker | count);
        } else {
            out += char(marker | 0x0f);
            out += char(0x12);
            put(out, count, 4);
        }
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (auto const& object : refs) {
        offsets.push_back(out.size());
        counted(out, 0xa0, object.size());
        for (std::uint32_t const ref : object)
            put(out, ref, 4);
    }
    if (!text.empty()) {
        offsets.push_back(out.size());
        counted(out, 0x50, text.size());
        out.append(text);
    }
    std::uint64_t const table = out.size();
    for (std::uint64_t const offset : offsets)
        put(out, offset, 4);
    out.append(6, '\0');
    out += char(4);
    out += char(4);
    put(out, offsets.size(), 8);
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

// `levels` arrays, each holding two references to the next one, and the last two to one text of
// `length` characters `fill` (8-bit units): 2^levels copies of it in libplist's tree.
inline std::string sharedBinaryText(int levels, std::size_t length, char fill = 'x')
{
    std::vector<std::vector<std::uint32_t>> refs(static_cast<std::size_t>(levels));
    for (int i = 0; i < levels; ++i)
        refs[static_cast<std::size_t>(i)].assign(2, std::uint32_t(i + 1));
    return binaryArrays(refs, std::string(length, fill));
}

// An XML dictionary of keys up to `bytes` long, each mapped to a flag. Its keys are made of 19 pieces
// of two characters: with `shared`, each "Ab" or "BA", which add the same to a djb2 hash (a string
// hash of the form h * 33 + c), so that every key has one hash and shares one bucket of any table;
// else each "Ab" or "BB", which spread. Either way the keys differ and have the same length.
inline std::string keysSharingAHash(std::size_t bytes, bool shared = true)
{
    std::string text = "<plist version=\"1.0\"><dict>";
    std::string_view const end = "</dict></plist>\n";
    std::string_view const other = shared ? "BA" : "BB";
    for (std::uint32_t i = 0; text.size() + 64 + end.size() <= bytes; ++i) {
        text += "<key>";
        for (int piece = 0; piece < 19; ++piece)
            text += (i >> piece & 1) ? other : "Ab";
        text += "</key><true/>";
    }
    return text.append(end);
}

} // namespace deep_plists
