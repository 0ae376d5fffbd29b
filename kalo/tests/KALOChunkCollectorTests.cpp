#include "kalo/Core/KALOMessage.h"
#include "kalo/Transport/KALOChunkCollector.h"

#include <gtest/gtest.h>

#include <string>

namespace {

KALOMessageHeader chunkHeader(std::uint16_t service, std::int32_t status, std::uint16_t vendor = 0)
{
    KALOMessageHeader header = KALOMessage::newHeader();
    header.service = service;
    header.status = status;
    header.vendorId = vendor;
    return header;
}

std::string feed(KALOChunkCollector& collector, std::uint16_t service, std::int32_t status, std::string const& bytes,
                 std::uint16_t vendor = 0, KALOMessageHeader* out = nullptr)
{
    KALOMessageHeader header = chunkHeader(service, status, vendor);
    header.length = static_cast<std::uint16_t>(bytes.size());
    KALOChunkCollector::Payload const whole =
        collector.processChunk(header, bytes.data(), static_cast<std::uint32_t>(bytes.size()), {});
    if (out)
        *out = header;
    return whole ? std::string(whole.bytes) : std::string("<null>");
}

TEST(KALOChunkCollector, SinglePacketPassesThrough)
{
    KALOChunkCollector collector;
    KALOMessageHeader header;
    EXPECT_EQ(feed(collector, 75, 0, "payload", 0, &header), "payload");
    EXPECT_EQ(header.length, 7);
    EXPECT_EQ(feed(collector, 75, 0, ""), "");

    // Handed on as it arrived, not copied.
    std::string const packet = "whole";
    KALOMessageHeader whole = chunkHeader(75, 0);
    EXPECT_EQ(collector.processChunk(whole, packet.data(), 5, {}).bytes.data(), packet.data());
}

TEST(KALOChunkCollector, JoinsChunksPerServiceAndVendor)
{
    KALOChunkCollector collector;
    KALOMessageHeader header;
    EXPECT_EQ(feed(collector, 75, 9, "a"), "<null>");
    EXPECT_EQ(feed(collector, 241, 9, "x"), "<null>");
    EXPECT_EQ(feed(collector, 75, 9, "b", 1), "<null>");
    EXPECT_EQ(feed(collector, 75, 9, "c"), "<null>");
    EXPECT_EQ(feed(collector, 241, 5, "y"), "xy");
    EXPECT_EQ(feed(collector, 75, 1, "d", 0, &header), "acd");
    EXPECT_EQ(header.length, 3);
    EXPECT_EQ(header.status, 1);
    EXPECT_EQ(feed(collector, 75, 0, "e", 1), "be");
    EXPECT_EQ(collector.partialCount(), 0u);
}

TEST(KALOChunkCollector, KeepsAnEmptyFirstChunk)
{
    KALOChunkCollector collector;
    EXPECT_EQ(feed(collector, 75, 9, ""), "<null>");
    EXPECT_EQ(collector.partialCount(), 1u);
    EXPECT_EQ(feed(collector, 75, 9, "ab"), "<null>");
    EXPECT_EQ(feed(collector, 75, 0, "c"), "abc");
}

TEST(KALOChunkCollector, ReassemblyIsBounded)
{
    KALOChunkCollector collector;
    // A payload beyond what the 16-bit length can say comes whole, its header length 0.
    std::string const block(10000, 'x');
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(feed(collector, 75, 9, block), "<null>");
    KALOMessageHeader header;
    EXPECT_EQ(feed(collector, 75, 0, "y", 0, &header).size(), 70001u);
    EXPECT_EQ(header.length, 0);

    // The bound itself is still one payload; one byte more drops the partial, and the next
    // chunks start afresh.
    std::string const quarter(KALOChunkCollector::s_maxJoinedLength / 4, 'x');
    for (int i = 0; i < 4; ++i)
        feed(collector, 75, 9, quarter);
    EXPECT_EQ(feed(collector, 75, 0, "").size(), KALOChunkCollector::s_maxJoinedLength);
    for (int i = 0; i < 4; ++i)
        feed(collector, 75, 9, quarter);
    EXPECT_EQ(feed(collector, 75, 9, "y"), "<null>");
    EXPECT_EQ(collector.partialCount(), 0u);
    EXPECT_EQ(feed(collector, 75, 0, "z"), "z");

    // A peer opening partials for ever more services is held to a fixed number.
    for (std::uint16_t service = 1; service <= 1000; ++service)
        feed(collector, service, 9, "p");
    EXPECT_EQ(collector.partialCount(), KALOChunkCollector::s_maxPartials);
}

}  // namespace
