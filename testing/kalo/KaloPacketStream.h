#pragma once
// Arbitrary bytes read as a stream of KALO packets, as fuzz targets feed them to a receiver: each
// header is followed by as much of its payload as the bytes still hold.

#include "kalo/Core/KALOMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kalo_test {

template <typename Receive>
void forEachPacket(std::uint8_t const* data, std::size_t size, Receive&& receive)
{
    while (size >= KALOMessageHeader::SIZE) {
        KALOMessageHeader header = KALOMessageHeader::readWire(data);
        data += KALOMessageHeader::SIZE;
        size -= KALOMessageHeader::SIZE;
        std::size_t const length = std::min<std::size_t>(header.length, size);
        header.length = static_cast<std::uint16_t>(length);
        NyxSharedPtr<KALOMessage> message(new KALOMessage);
        message->setFromData(header, reinterpret_cast<char const*>(data), {}, static_cast<unsigned>(length));
        data += length;
        size -= length;
        receive(message);
    }
}

}  // namespace kalo_test
