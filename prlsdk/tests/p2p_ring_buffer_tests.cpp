// The ring that reassembles length-prefixed records from a byte stream, at its edges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prlsdk/p2p/P2PCENonBlockingBufferedIO.h"

namespace {

// Prefixes the payload with its size in four bytes, most significant first, not counting the
// prefix itself. record("hello") is 00 00 00 05 and the five letters, nine bytes in all.
std::string record(const std::string& payload)
{
    const auto n = payload.size();
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           payload;
}

int put(P2PCENonBlockingBufferedIO& ring, const std::string& bytes)
{
    return ring.put(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The next record's payload, or the result of get when there is none.
std::string take(P2PCENonBlockingBufferedIO& ring, std::uint64_t size = 8192)
{
    std::vector<char> destination(size);
    // A marker: unless a get that finds no record sets the length to 0, the text gains "with a
    // length", so an expected "result 1" also proves that the length was cleared.
    std::uint64_t length = 99;
    const int result = ring.get(destination.data(), destination.size(), length);
    if (result != 0)
        return "result " + std::to_string(result) + (length == 0 ? "" : " with a length");
    return std::string(destination.data(), length);
}

} // namespace

TEST(RingBuffer, ReturnsARecordOnlyOnceItsLastByteArrived)
{
    P2PCENonBlockingBufferedIO ring;
    const std::string bytes = record("hello") + record("world!");
    // Feeds eight of the first record's nine bytes singly; the ninth follows below in one piece
    // with the whole second record.
    for (std::size_t at = 0; at + 1 < record("hello").size(); ++at) {
        ASSERT_EQ(put(ring, bytes.substr(at, 1)), 0);
        EXPECT_EQ(take(ring), "result 1");
    }
    ASSERT_EQ(put(ring, bytes.substr(record("hello").size() - 1)), 0);
    EXPECT_EQ(take(ring), "hello");
    EXPECT_EQ(take(ring), "world!");
    EXPECT_TRUE(ring.isEmpty());
}

TEST(RingBuffer, ReadsRecordsWhoseLengthStraddlesTheEnd)
{
    // Move the indices to 8190 so that the next length field wraps after two bytes.
    for (std::uint64_t offset : {8190u, 8191u, 8189u, 8188u}) {
        P2PCENonBlockingBufferedIO ring;
        // Four length bytes and offset - 4 letters fill the ring up to offset; taking that record
        // leaves it empty with both indices there.
        const std::string filler = record(std::string(offset - 4, 'f'));
        ASSERT_EQ(put(ring, filler), 0);
        ASSERT_EQ(take(ring), std::string(offset - 4, 'f'));
        ASSERT_EQ(put(ring, record("wrapped") + record("next")), 0) << offset;
        // The bytes before the end: 2 at offset 8190, which splits the length field two and two.
        // At 8188 the field just fits and the payload starts at index 0.
        EXPECT_EQ(ring.contigBytesUsed(), 8192 - offset);
        EXPECT_EQ(take(ring), "wrapped") << offset;
        EXPECT_EQ(take(ring), "next") << offset;
    }
}

TEST(RingBuffer, CountsAtItsEdges)
{
    struct Case {
        const char* name;
        std::uint64_t advance; // bytes written and taken before the check
        std::uint64_t held;    // bytes held at the check
        std::uint64_t used, free, contigUsed, contigFree;
    };
    // One of the 8192 slots stays free, so a full ring differs from an empty one. In "wrapped",
    // 500 bytes from index 8000 put 192 before the end and 308 after it; the free run is then 308
    // to 7998, 7691 bytes.
    const Case cases[] = {
        {"empty at 0", 0, 0, 0, 8191, 0, 8191},
        {"empty in the middle", 100, 0, 0, 8191, 0, 8092},
        {"full from 0", 0, 8191, 8191, 0, 8191, 0},
        {"wrapped", 8000, 500, 500, 7691, 192, 7691},
    };
    for (const auto& c : cases) {
        P2PCENonBlockingBufferedIO ring;
        // An advance of 0 must skip this: the unsigned 0 - 4 would wrap to a huge size.
        if (c.advance) {
            ASSERT_EQ(put(ring, record(std::string(c.advance - 4, 'a'))), 0);
            ASSERT_EQ(take(ring).size(), c.advance - 4);
        }
        if (c.held) {
            ASSERT_EQ(put(ring, std::string(c.held, 'h')), 0) << c.name;
        }
        EXPECT_EQ(ring.bytesUsed(), c.used) << c.name;
        EXPECT_EQ(ring.bytesFree(), c.free) << c.name;
        EXPECT_EQ(ring.contigBytesUsed(), c.contigUsed) << c.name;
        EXPECT_EQ(ring.contigBytesFree(), c.contigFree) << c.name;
        EXPECT_EQ(ring.isFull(), c.free == 0) << c.name;
    }
}

TEST(RingBuffer, MakesRoomByDiscardingCompleteRecordsOrRefuses)
{
    struct Case {
        const char* name;
        std::string held;
        std::int32_t more;
        int result;
        std::uint64_t usedAfter;
    };
    // 4 + 4000 and 4 + 4183 bytes add up to the 8191 that the ring can hold.
    const std::string full = record(std::string(4000, 'a')) + record(std::string(4183, 'b'));
    ASSERT_EQ(full.size(), 8191u);
    // A refused put leaves the content as it was. The run of 0x7f reads as a length far beyond the
    // ring, so that record can never complete and is not discarded.
    const Case cases[] = {
        {"exactly 8191 into an empty ring", "", 8191, 0, 8191},
        {"8192 never fits", "", 8192, 1, 0},
        {"a full ring of records drops them all", full, 1, 0, 1},
        {"a full ring of one partial record refuses", std::string(8191, '\x7f'), 1, 1, 8191},
        {"a negative length", "", -1, 1, 0},
    };
    for (const auto& c : cases) {
        P2PCENonBlockingBufferedIO ring;
        if (!c.held.empty()) {
            ASSERT_EQ(put(ring, c.held), 0) << c.name;
        }
        // A negative count cannot size a string, so -1 goes with an empty one, straight to the
        // ring, as the helper takes its count from the size.
        const std::string bytes(c.more > 0 ? static_cast<std::size_t>(c.more) : 0, 'm');
        EXPECT_EQ(ring.put(bytes.data(), c.more), c.result) << c.name;
        EXPECT_EQ(ring.bytesUsed(), c.usedAfter) << c.name;
    }
}

TEST(RingBuffer, RefusesInvalidRecords)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t destination;
        std::string expected;
    };
    // Result 1 asks for more bytes, -1 rejects the length itself. 00 00 20 00 is 8192, more than
    // the ring holds, and the large destination rules out the other reason to refuse. The explicit
    // sizes 4 and 3 keep the zero bytes, which would end a C string.
    const Case cases[] = {
        {"length 0", record(""), 8192, "result -1"},
        {"exactly the destination", record(std::string(5120, 'x')), 5120, std::string(5120, 'x')},
        {"one byte over the destination", record(std::string(5121, 'x')), 5120, "result -1"},
        {"a length the ring can never hold", std::string("\x00\x00\x20\x00", 4), 1u << 20, "result -1"},
        {"three bytes of a length", std::string("\x00\x00\x01", 3), 8192, "result 1"},
    };
    for (const auto& c : cases) {
        P2PCENonBlockingBufferedIO ring;
        ASSERT_EQ(put(ring, c.bytes), 0) << c.name;
        EXPECT_EQ(take(ring, c.destination), c.expected) << c.name;
    }
}

TEST(RingBuffer, KnowsItsRecordLengths)
{
    EXPECT_TRUE(P2PCENonBlockingBufferedIO::CheckRecordLength(172));
    EXPECT_TRUE(P2PCENonBlockingBufferedIO::CheckRecordLength(22));
    EXPECT_FALSE(P2PCENonBlockingBufferedIO::CheckRecordLength(173));
}
