/*
 * Checks how NyxBuffer sizes, moves and terminates its storage, and how NyxMemoryContainer hands
 * over or replaces its block. Two sizing rules show up: append and allocate round the bytes plus a
 * terminator up to a multiple of the step, 128 by default, while grow adds a step that itself gets
 * larger by half. Lengths and offsets count bytes, even for two-byte elements. An unused or
 * flushed buffer has null data, so the termination check needs an allocation before it.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Common/NyxMemoryContainer.h"

namespace {

std::string contents(NyxBuffer<char> const& buffer)
{
    return std::string(buffer.data(), buffer.length());
}

// Reads the element just past the length, so the buffer must own storage: data() is null before
// the first allocation and after flush().
bool terminated(NyxBuffer<char> const& buffer)
{
    return buffer.data()[buffer.length()] == 0;
}

TEST(NyxBuffer, AppendsGrowInWholeStepsAndStayTerminated)
{
    NyxBuffer<char> buffer;
    EXPECT_EQ(nullptr, buffer.data());
    EXPECT_EQ(0u, buffer.length());
    EXPECT_EQ(0u, buffer.maxLength());
    EXPECT_EQ(0u, buffer.append("", 0));
    EXPECT_EQ(nullptr, buffer.data()) << "appending nothing allocates nothing";

    // Two bytes and the terminator need 3, which rounds up to one step of 128.
    EXPECT_EQ(2u, buffer.append("ab", 2));
    EXPECT_EQ("ab", contents(buffer));
    EXPECT_EQ(128u, buffer.maxLength());
    EXPECT_TRUE(terminated(buffer));
    EXPECT_EQ(0u, buffer.append(nullptr, 0)) << "nothing from nowhere, into the room left";
    EXPECT_EQ("ab", contents(buffer));

    std::string filler(126, 'x');
    buffer.append(filler.data(), 125);
    EXPECT_EQ(128u, buffer.maxLength()) << "127 bytes and the terminator fill the first step";
    EXPECT_TRUE(terminated(buffer));
    buffer.append(filler.data(), 1);
    EXPECT_EQ(256u, buffer.maxLength()) << "128 bytes and the terminator need a second step";
    // 129 bytes and the terminator make 130, which fits the 256 already held, so the old content
    // has to shift up by one inside the same storage.
    buffer.prepend(">", 1);
    EXPECT_EQ(">ab", contents(buffer).substr(0, 3));
    EXPECT_TRUE(terminated(buffer));
}

// A text of a megabyte built four bytes at a time, as the base64 encoder and the hex dump build
// theirs, moves to larger storage a few dozen times, not once every step of 128 bytes: each move
// copies the whole text.
TEST(NyxBuffer, ManySmallAppendsMoveTheStorageLogarithmicallyOften)
{
    NyxBuffer<char> buffer;
    std::uint32_t capacity = 0;
    int moves = 0;
    for (int i = 0; i < (1 << 18); ++i) {
        buffer.append("abcd", 4);
        // A changed capacity is counted as a move; the first allocation counts too, because
        // capacity starts at 0.
        if (buffer.maxLength() != capacity) {
            capacity = buffer.maxLength();
            ++moves;
        }
    }
    EXPECT_EQ(std::uint32_t(1) << 20, buffer.length());
    EXPECT_EQ(0u, buffer.maxLength() % 128) << "still whole steps";
    // 2^18 appends of 4 bytes give 2^20 bytes, so growing by a single step at a time would cost
    // about 8192 moves.
    EXPECT_LT(moves, 40);
    EXPECT_TRUE(terminated(buffer));
}

TEST(NyxBuffer, InsertAndRemoveCountBytes)
{
    NyxBuffer<char> buffer;
    buffer.append("abcd", 4);
    // Offset 4 is the end of the text, so there is nothing to remove and the result is 0.
    EXPECT_EQ(0u, buffer.remove(4, 1));
    EXPECT_EQ(0u, buffer.remove(0, 0));
    // The count is cut to the 3 bytes that follow offset 1.
    EXPECT_EQ(3u, buffer.remove(1, 1000));
    EXPECT_EQ("a", contents(buffer));
    EXPECT_TRUE(terminated(buffer));

    NyxBuffer<unsigned short> units;
    unsigned short const ab[] = {'a', 'b'};
    unsigned short const x = 'x';
    units.append(ab, sizeof ab);
    EXPECT_EQ(4u, units.length());
    // Offset 2 is a byte offset: it falls between the two units, where an element index would
    // point past them.
    EXPECT_EQ(2u, units.insert(2, &x, sizeof x));
    EXPECT_EQ(6u, units.length());
    // The trailing 0 makes memcmp cover 8 bytes although the length is 6, so the terminator must
    // be a whole zero element.
    unsigned short const expected[] = {'a', 'x', 'b', 0};
    EXPECT_EQ(0, std::memcmp(expected, units.data(), sizeof expected));
}

TEST(NyxBuffer, GrowProgressionWithTheWholeStorageInUse)
{
    NyxBuffer<char> buffer;
    buffer.grow(1);
    EXPECT_EQ(129u, buffer.maxLength());
    EXPECT_EQ(128u, buffer.length());
    EXPECT_EQ(0, buffer.data()[128]);
    // The steps run 128, 192, 288, 432, 648, each half as much again, and each growth adds one
    // element for the terminator: 129 + 193 = 322, 322 + 289 = 611, 611 + 433 = 1044, 1044 + 649 =
    // 1693.
    unsigned const capacities[] = {322, 611, 1044, 1693};
    for (unsigned capacity : capacities) {
        buffer.grow(1);
        EXPECT_EQ(capacity, buffer.maxLength());
        EXPECT_EQ(capacity - 1, buffer.length());
    }

    NyxBuffer<unsigned short> units;
    units.grow(1);
    units.grow(0);
    // 128 + 2 and then 192 + 2 make 324.
    EXPECT_EQ(324u, units.maxLength()) << "each growth carries one 2-byte element";
    EXPECT_EQ(128u, units.length()) << "without the flag the length stays";
}

TEST(NyxBuffer, EmptyBufferHasTerminatedStorage)
{
    NyxSharedPtr<NyxBuffer<char>> empty = newEmptyBuffer<char>();
    EXPECT_EQ(0u, empty->length());
    // One step of 128 plus the terminator element, not rounded up: 129 for char and 130 for a
    // two-byte element.
    EXPECT_EQ(129u, empty->maxLength());
    ASSERT_NE(nullptr, empty->data());
    EXPECT_EQ(0, empty->data()[0]);
    EXPECT_EQ(130u, newEmptyBuffer<unsigned short>()->maxLength());
}

TEST(NyxBuffer, StorageNeverShrinksUntilFlushed)
{
    NyxBuffer<char> buffer;
    buffer.allocate(999);
    // 999 bytes and the terminator make 1000, rounded up to 8 steps of 128.
    EXPECT_EQ(1024u, buffer.maxLength());
    buffer.append("abc", 3);
    buffer.reclaim();
    EXPECT_EQ(1024u, buffer.maxLength());
    buffer.clear();
    EXPECT_EQ(0u, buffer.length());
    // clear() keeps the storage, so the terminator can still be read here; after flush() it could
    // not.
    EXPECT_TRUE(terminated(buffer));
    buffer.flush();
    EXPECT_EQ(nullptr, buffer.data());
    EXPECT_EQ(0u, buffer.maxLength());
}

TEST(NyxBuffer, CopyIsRoundedByTheCopiedStep)
{
    NyxBuffer<char> source(64);
    source.allocate(500);
    source.append("hello", 5);
    NyxBuffer<char> copy(source);
    EXPECT_EQ("hello", contents(copy));
    // The copy takes over the step of 64 but not the large capacity: 5 bytes and the terminator
    // fit one step.
    EXPECT_EQ(64u, copy.maxLength());
    EXPECT_EQ(1, copy.lifeline()->use_count());
}

TEST(NyxBuffer, AppendingFromItselfCopiesWhatItHeld)
{
    NyxSharedPtr<NyxBuffer<char>> buffer(new NyxBuffer<char>());
    std::string text(100, 'q');
    buffer->append(text.data(), 100);
    // 200 bytes and the terminator no longer fit 128, so the storage moves while the source bytes
    // still lie in the old one.
    buffer->append(NyxSharedPtr<NyxBuffer<char> const>(buffer));
    EXPECT_EQ(std::string(200, 'q'), contents(*buffer));
    buffer->insert(0, "ab", 2);
    buffer->append(buffer->data() + 1, 2); // within the room left, from the bytes it holds
    EXPECT_EQ("ab" + std::string(200, 'q') + "bq", contents(*buffer));
    EXPECT_TRUE(terminated(*buffer));
}

TEST(NyxBuffer, SizesBeyondThirtyTwoBitsAreRefused)
{
    NyxBuffer<char> buffer;
    buffer.append("a", 1);
    // 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so the size has to be refused before anything is
    // copied or moved.
    EXPECT_THROW(buffer.insert(0, "b", 0xFFFFFFFFu), std::bad_alloc);
    EXPECT_EQ("a", contents(buffer));
}

// A short buffer starts in the room after itself and must carry its content to the heap intact.
TEST(NyxBuffer, AShortBufferKeepsItsTextAsItOutgrowsItsOwnRoomAndAfterAFlush)
{
    NyxSharedPtr<NyxBuffer<char>> buffer = NyxBuffer<char>::makeShort(3);
    buffer->append("abc", 3);
    EXPECT_EQ(128u, buffer->maxLength());
    buffer->append(NyxSharedPtr<NyxBuffer<char> const>(buffer));
    EXPECT_EQ("abcabc", contents(*buffer)) << "appending itself from the inner room";
    std::string const filler(300, 'x');
    buffer->append(filler.data(), 300);
    EXPECT_EQ("abcabc" + filler, contents(*buffer));
    EXPECT_TRUE(terminated(*buffer));
    // 306 bytes and the terminator make 307, rounded up to 3 steps of 128.
    EXPECT_EQ(384u, buffer->maxLength());

    buffer->flush();
    EXPECT_EQ(nullptr, buffer->data());
    // After the flush the buffer has no storage to write to, so this append has to obtain some
    // afresh.
    buffer->append("de", 2);
    EXPECT_EQ("de", contents(*buffer));
    EXPECT_TRUE(terminated(*buffer));

    NyxSharedPtr<NyxBuffer<char>> stepped = NyxBuffer<char>::makeShort(5, 64);
    stepped->append("hello", 5);
    NyxSharedPtr<NyxBuffer<char>> copy = NyxBuffer<char>::copyOf(*stepped);
    EXPECT_EQ("hello", contents(*copy));
    EXPECT_EQ(64u, copy->maxLength()) << "a copy is rounded by the copied step";

    NyxSharedPtr<NyxBuffer<char>> large = NyxBuffer<char>::makeShort(4000);
    large->append(filler.data(), 300);
    EXPECT_EQ(filler, contents(*large));
}

TEST(NyxMemoryContainer, OwnsOneBlock)
{
    void* block = std::malloc(16);
    {
        NyxMemoryContainer container(block);
        EXPECT_EQ(block, container.memory());
        // Once relinquished, the block belongs to the test again and the end of the scope must not
        // free it.
        EXPECT_EQ(block, container.relinquish());
        EXPECT_EQ(nullptr, container.memory());
    }
    std::memset(block, 0, 16) ; // still alive after the container went
    NyxMemoryContainer container(block);
    void* next = std::malloc(8);
    // reset returns the block now held, which is null when called without an argument.
    EXPECT_EQ(next, container.reset(next));
    EXPECT_EQ(nullptr, container.reset());

    // Resetting a container to the block it holds keeps the block instead of leaving it freed
    // and held, which the destructor would free a second time.
    void* kept = std::malloc(8);
    NyxMemoryContainer owner(kept);
    EXPECT_EQ(kept, owner.reset(kept));
    std::memset(kept, 0, 8);
}

} // namespace
