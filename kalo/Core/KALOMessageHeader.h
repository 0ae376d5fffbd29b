#pragma once
// The fixed 20-byte header of a KALO packet. In memory every number field is in host order; on
// the wire each is big-endian, signature first, with no padding.

#include <cstdint>

struct KALOMessageHeader {
    static constexpr std::uint32_t SIZE = 20;
    // The largest payload length the 16-bit length field can carry.
    static constexpr std::uint16_t LENGTH_NUMERIC_LIMIT = 65535;

    char signature[4];
    std::uint16_t version;
    std::uint16_t vendorId;
    std::uint16_t length;  // payload bytes after the header
    std::uint16_t service;
    std::int32_t status;
    std::uint32_t sessionId;

    // The 20 wire bytes, every number field big-endian.
    void writeWire(unsigned char* out) const;
    // Reads 20 wire bytes, every number field from big-endian.
    static KALOMessageHeader readWire(unsigned char const* in);
};

// How a transport orders the number fields of an outgoing header. The signature reads "KALO" in
// every order.
enum KALOHeaderByteOrder : std::int32_t {
    KALO_NetworkOrder = 0,         // every number field big-endian
    KALO_HostOrder = 1,            // no conversion
    KALO_VersionVendorNetwork = 2, // only version and vendor id big-endian
    KALO_AllButVersionVendorNetwork = 3,
};
