#pragma once

#include "nyx/Common/NyxObject.h"

#include <array>
#include <cstdint>

// The 16-byte header in front of a frame's JSON text: four big-endian 32-bit words.
class KVBBinProtoHeader : public NyxObject {
public:
    static std::uint32_t const g_signature;  // 0x534D4D00, the bytes "SMM\0"
    static constexpr std::size_t size = 16;
    using Bytes = std::array<unsigned char, size>;

    ~KVBBinProtoHeader() override = default;

    // The wire form: signature, application data and length in network order, reserved as held.
    Bytes encoded() const;
    // Takes signature, application data and length from the wire form into host order; the
    // reserved word keeps its four bytes as they came.
    void decode(Bytes const& bytes);

    std::uint32_t signature = 0;
    std::uint32_t appData = 0;
    std::uint32_t length = 0;
    std::uint32_t reserved = 0;
};
