/*
 * Exercises a stream laid over a shared buffer: reads advance a position, writes append to the
 * buffer, and seeks move the read side. The fixture holds the buffer as well as the stream, so a
 * test can add bytes directly or look at what a write left there. A read returns a count, 0 when
 * asked for nothing, and -1 at the end without setting an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "nyx/Streams/NyxBufferStream.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;

namespace {

class BufferStreamTest : public NetworkTest {
protected:
    NyxSharedPtr<EventLog> log{new EventLog};
    NyxSharedPtr<NyxBuffer<char>> bytes{new NyxBuffer<char>()};
    // Built from the buffer declared just above; members are initialised in the order of their
    // declaration, so the two must not change places.
    NyxSharedPtr<NyxBufferStream<char>> stream{new NyxBufferStream<char>(bytes)};

    void SetUp() override
    {
        NetworkTest::SetUp();
        stream->setListener(log->weak());
    }
    // The condition is never met, so this pumps for the full 30 ms. Read events do not have to
    // arrive during the read itself, and counting them before this could miss some.
    void deliverPending() { pumpUntil([] { return false; }, 30ms); }
    void fill(std::string const& text) { bytes->append(text.data(), static_cast<std::uint32_t>(text.size())); }
};

TEST_F(BufferStreamTest, ReadsFromTheStartInPiecesAndSaysReadableAfterEachReadThatFoundBytes)
{
    fill("0123456789");
    NyxError error;
    EXPECT_EQ(stream->length(error), 10);
    char buffer[4];
    std::string read;
    // Ten bytes through a buffer of four: two full pieces and a rest of two.
    for (int expected : {4, 4, 2}) {
        ASSERT_EQ(stream->read(buffer, sizeof buffer, error), expected);
        read.append(buffer, static_cast<size_t>(expected));
    }
    EXPECT_EQ(read, "0123456789");
    EXPECT_EQ(stream->read(buffer, 0, error), 0);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(stream->readPosition(error), 10);
    deliverPending();
    // Three reads found bytes. The empty request and the read at the end must not announce
    // anything.
    EXPECT_EQ(log->count(NyxStream::ReadEvent), 3u);
}

TEST_F(BufferStreamTest, WritesAppendToTheSharedBufferAndAReaderAtTheEndPicksThemUp)
{
    NyxError error;
    char buffer[8];
    // Reaching the end is not final: the same stream must read on once the writes below have added
    // bytes.
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(stream->write("abc", 3, error), 3);
    EXPECT_EQ(stream->write("de", 2, error), 2);
    EXPECT_EQ(std::string(bytes->data(), bytes->length()), "abcde");
    EXPECT_EQ(stream->length(error), 5);
    ASSERT_EQ(stream->read(buffer, sizeof buffer, error), 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(error, NyxError());

    // A null source with a length is refused, and the length check after it shows that the buffer
    // was left alone.
    EXPECT_EQ(stream->write(nullptr, 1, error), -1);
    EXPECT_STREQ(error.error(), "FND.0002");
    EXPECT_EQ(bytes->length(), 5u);
}

struct SeekCase {
    NyxOrigin_ origin;
    int offset;
    int position;  // -1: refused with FND.2003, the position stays at 4
};

TEST_F(BufferStreamTest, SeeksTheReadSideWithinTheBuffer)
{
    fill("0123456789");
    // The buffer holds 10 bytes and each case starts at position 4. From the current place, 3
    // leads to 7, while 7 would lead to 11 and is refused. Offsets from the end count backwards: 2
    // leads to 10 - 2 = 8. Position 10, just past the last byte, is allowed.
    SeekCase const cases[] = {
        {NyxOriginStart, 0, 0},   {NyxOriginStart, 10, 10}, {NyxOriginStart, 11, -1},
        {NyxOriginCurrent, 3, 7}, {NyxOriginCurrent, 7, -1}, {NyxOriginEnd, 2, 8},
        {NyxOriginEnd, 10, 0},    {NyxOriginEnd, 11, -1},
    };
    for (auto const& c : cases) {
        NyxError error;
        stream->readSeek(NyxOriginStart, 4, error);
        stream->readSeek(c.origin, c.offset, error);
        EXPECT_STREQ(error.error(), c.position < 0 ? "FND.2003" : NyxError().error()) << c.origin << " " << c.offset;
        // A separate error object, since the one above may still carry the refusal that the case
        // expects.
        NyxError clear;
        EXPECT_EQ(stream->readPosition(clear), c.position < 0 ? 4 : c.position) << c.origin << " " << c.offset;
    }
    // A body sent again is read again from the start.
    NyxError error;
    stream->readSeek(NyxOriginStart, 0, error);
    char buffer[16];
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), 10);
}

TEST_F(BufferStreamTest, ANullBufferIsAnEmptyOneAndCopiedBytesMakeTheirOwn)
{
    NyxSharedPtr<NyxBufferStream<char>> empty(new NyxBufferStream<char>(NyxSharedPtr<NyxBuffer<char>>()));
    NyxError error;
    char byte;
    EXPECT_EQ(empty->length(error), 0);
    EXPECT_EQ(empty->read(&byte, 1, error), -1);
    // The stream made from null has a usable buffer of its own, which takes the write.
    EXPECT_EQ(empty->write("x", 1, error), 1);
    EXPECT_EQ(empty->buffer()->length(), 1u);

    std::string text = "copied";
    NyxSharedPtr<NyxBufferStream<char>> copy(new NyxBufferStream<char>(text.data(), 6));
    // Changing the source after the stream was made must not show in what is read, which proves
    // that the bytes were copied.
    text[0] = 'C';
    char buffer[8];
    ASSERT_EQ(copy->read(buffer, sizeof buffer, error), 6);
    EXPECT_EQ(std::string(buffer, 6), "copied");
    EXPECT_EQ(error, NyxError());
}

}  // namespace
