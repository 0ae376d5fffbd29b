#include "nyx/Common/NyxHexDump.h"

#include <cctype>
#include <cstdio>

namespace {

constexpr unsigned int kBytesPerLine = 16;
// "%08X" + 2 + 16 * 3 + 2 + "|" + 16 + "|"
constexpr int kLineCapacity = 8 + 2 + kBytesPerLine * 3 + 2 + kBytesPerLine + 2;

int formatLine(char* line, unsigned int offset, unsigned char const* bytes, unsigned int count) {
    int n = std::snprintf(line, kLineCapacity + 1, "%08X  ", offset);
    for (unsigned int i = 0; i < kBytesPerLine; ++i)
        n += i < count ? std::snprintf(line + n, 4, "%02x ", bytes[i])
                       : std::snprintf(line + n, 4, "   ");
    line[n++] = ' ';
    line[n++] = ' ';
    line[n++] = '|';
    for (unsigned int i = 0; i < count; ++i)
        line[n++] = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    line[n++] = '|';
    return n;
}

}  // namespace

NyxSharedPtr<NyxBuffer<char>> NyxHexDump::toText(unsigned char const* data, unsigned int length) {
    NyxSharedPtr<NyxBuffer<char>> out(new NyxBuffer<char>());
    out->append("\n", 1);
    if (!data)
        return out;
    char line[kLineCapacity + 1];
    for (unsigned int offset = 0; offset < length;) {
        if (offset != 0)
            out->append("\n", 1);
        unsigned int const count =
            length - offset < kBytesPerLine ? length - offset : kBytesPerLine;
        out->append(line,
                    static_cast<unsigned int>(formatLine(line, offset, data + offset, count)));
        offset += count;
    }
    return out;
}
