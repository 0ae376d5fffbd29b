#pragma once
// Reassembles length-prefixed records (a 4-byte big-endian length, then that many bytes) from a
// byte stream that arrives in pieces of any size: a fixed ring of 8192 bytes, one of them always
// free. No lock: every call comes from the owner's poll thread.

#include <cstdint>

#include "prlsdk/p2p/P2PCETypes.h"

class P2PCENonBlockingBufferedIO {
public:
    static constexpr std::uint64_t s_size = 8192;

    P2PCENonBlockingBufferedIO();

    void init();
    std::uint64_t bytesUsed() const;
    std::uint64_t bytesFree() const;
    bool isEmpty() const;
    bool isFull() const;
    std::uint64_t contigBytesUsed() const;
    std::uint64_t contigBytesFree() const;

    // Bytes the record at the front still lacks: those of its length field while that is not all
    // held, then those of its payload; 0 once it is whole (or its length field is 0).
    std::uint64_t bytesMissing() const;

    // 0 when stored; 1 when the bytes do not fit even after every complete record held was
    // discarded to make room (nothing is stored then).
    int put(const char* bytes, std::int32_t length);
    // 0 when one record was taken into the destination, 1 when no complete record is held, -1
    // when the next record is invalid (length 0 or larger than the destination).
    int get(char* destination, std::uint64_t size, std::uint64_t& payloadLength);

    static bool CheckRecordLength(std::uint64_t length);
    static const std::uint64_t m_reclentab[17];

private:
    void copyOut(std::uint64_t from, char* destination, std::uint64_t count) const;
    // The length field of the record at the front; at least 4 bytes are held.
    std::uint64_t recordLength() const;

    P2PCEMemoryContainer m_storage;
    char* m_buffer;
    std::uint64_t m_read = 0;
    std::uint64_t m_write = 0;
};
