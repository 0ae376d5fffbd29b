// Buffer, file and null data sources and the numbered cache of source and target pairs.

#include "kalo/HTTP/NyxDataSource.h"

#include "testing/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Drains an open source in reads of at most 7 bytes and stops at the first result of 0 or less, so
// an end and a failure look the same here. The source has to be open already: a closed buffer
// source answers 0 at once and gives an empty string.
std::string readAll(NyxDataSource& source) {
    std::string all;
    char chunk[7];
    for (int n; (n = source.Read(chunk, sizeof chunk)) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
    return all;
}

// The length comes from GetSize, not from a terminator, and the read position is left alone, so
// this can be called between writes.
std::string bufferText(NyxBufferDataSource const& source) {
    return std::string(source.GetBuffer(), static_cast<std::size_t>(source.GetSize()));
}

TEST(NyxBufferDataSourceTest, ReadsOnlyWhileOpenAndToItsEnd) {
    NyxBufferDataSource source("hello", 5);
    char byte;
    // Before Open both directions move nothing and answer 0, not a negative number.
    EXPECT_EQ(source.Read(&byte, 1), 0);
    EXPECT_EQ(source.Write("x", 1), 0);
    ASSERT_TRUE(source.Open(DS_OpenFlag_Read));
    EXPECT_EQ(readAll(source), "hello");
    EXPECT_EQ(source.Read(&byte, 1), 0);
    EXPECT_TRUE(source.IsAtEOF());
    EXPECT_FALSE(source.Open(DS_OpenFlag_Create)) << "neither read nor write";
}

TEST(NyxBufferDataSourceTest, GrowsToTwiceItsCapacityPlusTwo) {
    NyxBufferDataSource source(1);
    ASSERT_TRUE(source.Open(DS_OpenFlag_Overwrite));
    EXPECT_EQ(source.Write("abc", 3), 3);
    // The 3 bytes do not fit into a capacity of 1, which grows to 2 * 1 + 2 = 4.
    EXPECT_EQ(source.capacity(), 4u);
    EXPECT_EQ(source.Write("0123456789", 10), 10);
    // Now 3 + 10 = 13 bytes are needed. One step gives 2 * 4 + 2 = 10, still too small, and a
    // second gives 2 * 10 + 2 = 22.
    EXPECT_EQ(source.capacity(), 22u);
    EXPECT_EQ(bufferText(source), "abc0123456789");
}

TEST(NyxBufferDataSourceTest, OpenFlagsPlaceThePosition) {
    NyxBufferDataSource source("hello", 5);
    // Opening for write keeps the content and starts at position 0, so two bytes replace the first
    // two and the size stays 5.
    ASSERT_TRUE(source.Open(DS_OpenFlag_Write));
    source.Write("XY", 2);
    EXPECT_EQ(bufferText(source), "XYllo");
    source.Close();
    ASSERT_TRUE(source.Open(DS_OpenFlag_Appendwrite));
    source.Write("!", 1);
    EXPECT_EQ(bufferText(source), "XYllo!");
    // A buffer source may be opened again without Close in between, and overwriting drops its size
    // to 0 at once.
    ASSERT_TRUE(source.Open(DS_OpenFlag_Overwrite));
    EXPECT_EQ(source.GetSize(), 0);
    // The result is the number of characters written, sign included.
    EXPECT_EQ(source.WriteNumber(-42), 3);
    EXPECT_EQ(source.WriteString(""), 0);
    EXPECT_EQ(bufferText(source), "-42");
}

TEST(NyxFileDataSourceTest, WritesReadsAndReplacesAFile) {
    peer_test::TempDir dir;
    std::string const path = dir.file("sub/file.bin");
    NyxFileDataSource source(NyxString::make(path.c_str()));
    // A missing file has size -1, which keeps it apart from an empty one.
    EXPECT_EQ(source.GetSize(), -1);
    EXPECT_FALSE(source.Open(DS_OpenFlag_Read)) << "a missing file cannot be read";
    ASSERT_TRUE(source.Open(DS_OpenFlag_Overwrite));
    // Three marker bytes and ten of text make 13; they must be stored as they are, with no text
    // conversion.
    EXPECT_EQ(source.Write("\xEF\xBB\xBF long body", 13), 13);
    source.Close();
    EXPECT_EQ(source.GetSize(), 13);
    ASSERT_TRUE(source.Open(DS_OpenFlag_Overwrite)) << "a new body replaces the whole file";
    EXPECT_EQ(source.Write("short", 5), 5);
    source.Close();
    ASSERT_TRUE(source.Open(DS_OpenFlag_Read));
    EXPECT_EQ(readAll(source), "short");
    EXPECT_TRUE(source.IsAtEOF());
    // Unlike the buffer source, an open file source refuses a second Open until it is closed.
    EXPECT_FALSE(source.Open(DS_OpenFlag_Read)) << "already open";
    source.Close();
    ASSERT_TRUE(source.Open(DS_OpenFlag_Appendwrite));
    source.Write("er", 2);
    source.Close();
    EXPECT_EQ(source.GetSize(), 7);
    EXPECT_EQ(source.GetDisplayName()->compare(NyxString::make("file.bin")), 0);
    EXPECT_FALSE(source.GetToken());
}

TEST(NyxNullDataSourceTest, TakesEverythingAndKeepsNothing) {
    NyxNullDataSource sink;
    EXPECT_TRUE(sink.Open(DS_OpenFlag_Write));
    EXPECT_EQ(sink.Write("abc", 3), 3);
    char byte;
    EXPECT_EQ(sink.Read(&byte, 1), 0);
    // Read gives nothing, yet the end is never reported here, so a loop that waits for IsAtEOF on
    // this sink would not finish.
    EXPECT_FALSE(sink.IsAtEOF());
    EXPECT_EQ(sink.GetSize(), 0);
}

TEST(NyxDataSourceCacheTest, NumbersPairsAndForgetsThem) {
    NyxDataSourceCache cache;
    NyxSharedPtr<NyxDataSource> const target(new NyxNullDataSource());
    // Numbers start at 1 and go up with each insert, even for a target already held, and either
    // side of a pair may be null.
    EXPECT_EQ(cache.InsertNewSourceAndTarget(nullptr, target), 1u);
    EXPECT_EQ(cache.InsertNewSourceAndTarget(nullptr, target), 2u);
    EXPECT_EQ(cache.InsertNewSourceAndTarget(target, nullptr), 3u);
    EXPECT_EQ(cache.GetTarget(2).get(), target.get());
    EXPECT_EQ(cache.GetSource(3).get(), target.get());
    cache.RemoveDataSource(2);
    // Removing pair 2 must leave pair 1 in place although both hold the same target. A number that
    // was never given out yields null as well.
    EXPECT_FALSE(cache.GetTarget(2));
    EXPECT_TRUE(cache.GetTarget(1));
    EXPECT_FALSE(cache.GetTarget(99));
}

}  // namespace
