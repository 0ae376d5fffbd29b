#include "kvb/KVBBinProtoHeader.h"

#include <cstring>

std::uint32_t const KVBBinProtoHeader::g_signature = 0x534D4D00;

namespace {

void putBigEndian(unsigned char* at, std::uint32_t word)
{
    at[0] = static_cast<unsigned char>(word >> 24);
    at[1] = static_cast<unsigned char>(word >> 16);
    at[2] = static_cast<unsigned char>(word >> 8);
    at[3] = static_cast<unsigned char>(word);
}

std::uint32_t getBigEndian(unsigned char const* at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

} // namespace

KVBBinProtoHeader::Bytes KVBBinProtoHeader::encoded() const
{
    Bytes bytes;
    putBigEndian(&bytes[0], signature);
    putBigEndian(&bytes[4], appData);
    putBigEndian(&bytes[8], length);
    std::memcpy(&bytes[12], &reserved, 4);
    return bytes;
}

void KVBBinProtoHeader::decode(Bytes const& bytes)
{
    signature = getBigEndian(&bytes[0]);
    appData = getBigEndian(&bytes[4]);
    length = getBigEndian(&bytes[8]);
    std::memcpy(&reserved, &bytes[12], 4);
}
