#pragma once

#include "nyx/Common/NyxBuffer.h"

// A multi-line hexadecimal and character dump of bytes, for log output:
//   "\n" then lines of 16 bytes, "%08X" offset, two spaces, "%02x " per byte (three spaces per
//   missing byte on a short last line), two spaces, "|chars|"; lines are joined by "\n".
class NyxHexDump {
public:
    static NyxSharedPtr<NyxBuffer<char>> toText(unsigned char const* data, unsigned int length);
};
