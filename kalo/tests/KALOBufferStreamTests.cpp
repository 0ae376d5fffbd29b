/*
 * Checks a stream laid over a shared byte buffer: how reads consume it, how writes append, where
 * seeks may go and which events are posted. The stream reports to a log, and because events arrive
 * through the run loop, tests pump it before they count them.
 */
#include <gtest/gtest.h>

#include <string>

#include "kalo/Transport/KALOBufferStream.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;

namespace {

class KALOBufferStreamTest : public NetworkTest {
protected:
    // The stream gets a weak listener, so this reference keeps the log alive.
    NyxSharedPtr<EventLog> log{new EventLog};
    NyxSharedPtr<NyxBuffer<char>> bytes{new NyxBuffer<char>()};
    NyxSharedPtr<KALOBufferStream> stream{new KALOBufferStream(bytes)};

    void SetUp() override
    {
        NetworkTest::SetUp();
        stream->setListener(log->weak());
    }
    // The condition is never true, so this pumps for the full 30 ms. A count of zero or an exact
    // count means little before that.
    void deliverPending() { pumpUntil([] { return false; }, 30ms); }
    void fill(std::string const& text) { bytes->append(text.data(), static_cast<std::uint32_t>(text.size())); }
};

// The reads of 4 and 6 bytes post the two events. Reading at the end gives -1, a null buffer or
// zero size gives 0, and neither posts one.
TEST_F(KALOBufferStreamTest, LengthIsWhatIsLeftToReadAndEachReadThatFoundBytesPostsOneReadEvent)
{
    fill("0123456789");
    NyxError error;
    char buffer[100];
    EXPECT_EQ(stream->length(error), 10);
    EXPECT_EQ(stream->read(buffer, 4, error), 4);
    EXPECT_EQ(stream->length(error), 6);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(stream->read(nullptr, 4, error), 0);
    EXPECT_EQ(stream->read(buffer, 0, error), 0);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(stream->length(error), 0);
    deliverPending();
    EXPECT_EQ(log->count(NyxStream::ReadEvent), 2u);
}

TEST_F(KALOBufferStreamTest, WritesAppendWhateverTheWritePositionAndPostNothing)
{
    fill("abc");
    NyxError error;
    // Moves the write position to 0, yet "xyz" lands behind "abc". The position still advances by
    // what was written, from 0 to 3.
    stream->writeSeek(NyxOriginStart, 0, error);
    EXPECT_EQ(stream->write("xyz", 3, error), 3);
    EXPECT_EQ(stream->write(nullptr, 3, error), 0);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(std::string(bytes->data(), bytes->length()), "abcxyz");
    EXPECT_EQ(stream->writePosition(error), 3);
    deliverPending();
    EXPECT_EQ(log->count(NyxStream::WriteEvent), 0u);
}

// A failed seek leaves the position at start. From the end the offset counts backwards: 4 gives 10
// - 4 = 6. A negative offset has its own error.
TEST_F(KALOBufferStreamTest, SeeksStayInsideTheBuffer)
{
    fill("0123456789");
    struct Case {
        NyxOrigin_ origin;
        int offset;
        int start;
        int position;
        NyxError error;
    } const cases[] = {
        {NyxOriginStart, 10, 0, 10, {}},
        {NyxOriginStart, 11, 3, 3, NyxCommonErrors::FND_streamSeekError},
        {NyxOriginCurrent, 5, 5, 10, {}},
        {NyxOriginCurrent, 6, 5, 5, NyxCommonErrors::FND_streamSeekError},
        {NyxOriginEnd, 0, 0, 10, {}},
        {NyxOriginEnd, 4, 0, 6, {}},
        {NyxOriginEnd, 11, 2, 2, NyxCommonErrors::FND_streamSeekError},
        {NyxOriginStart, -1, 2, 2, NyxCommonErrors::FND_commonInvalidParameter},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin << " " << c.offset);
        NyxError error;
        stream->readSeek(NyxOriginStart, c.start, error);
        stream->readSeek(c.origin, c.offset, error);
        EXPECT_EQ(error, c.error);
        NyxError clear;
        EXPECT_EQ(stream->readPosition(clear), c.position);
    }
}

TEST_F(KALOBufferStreamTest, TakesTheNoneAndSequentialHintsAndCannotFlush)
{
    NyxError error;
    EXPECT_TRUE(stream->hint(NyxStream::HintNone, error));
    EXPECT_TRUE(stream->hint(NyxStream::HintSequential, error));
    EXPECT_FALSE(stream->hint(NyxStream::HintRandomAccess, error));
    stream->flush(error);
    EXPECT_EQ(error, NyxCommonErrors::FND_streamUnsupportedOperation);
}

}  // namespace
