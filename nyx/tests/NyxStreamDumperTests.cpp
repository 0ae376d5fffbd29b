/*
 * Runs a NyxStreamDumper between in-memory streams and checks which bytes arrive and which ending
 * event, complete or failure, is recorded. Data goes from a NyxStringStream into a SinkStream,
 * whose appetite the test sets, or crosses between two stream pairs. A test sets the streams,
 * attaches the log, calls dump, then pumps events before it counts them. The last two tests leave
 * the dumper out and pin down the events and the end of data of a pair itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "nyx/Streams/NyxStreamDumper.h"
#include "nyx/Streams/NyxStreamPair.h"
#include "nyx/Streams/NyxStringStream.h"
#include "nyx/tests/NetworkTestSupport.h"

using namespace net_test;

namespace {

// A destination that takes at most `accept` bytes per write (all when 0), or fails every write,
// and says it can take more only when asked to.
class SinkStream : public virtual NyxStream {
public:
    std::string taken;
    int accept = 0;
    bool failing = false;

    // writeImpl posts no event of its own, so a dumper left with unwritten bytes stands still
    // until the test calls this.
    void announceWritable() { postEvent(WriteEvent); }

protected:
    int writeImpl(void const* data, unsigned int size, NyxError&) override
    {
        if (failing)
            return -1;
        unsigned int count = accept ? std::min<unsigned int>(size, static_cast<unsigned int>(accept)) : size;
        taken.append(static_cast<char const*>(data), count);
        return static_cast<int>(count);
    }
};

class DumperTest : public NetworkTest {
protected:
    NyxSharedPtr<EventLog> log{new EventLog};

    NyxSharedPtr<NyxStreamDumper> dumper(int bothWays, NyxSharedPtr<NyxStream> source,
                                         NyxSharedPtr<NyxStream> destination)
    {
        NyxSharedPtr<NyxStreamDumper> made(new NyxStreamDumper(bothWays));
        NyxError error;
        made->setStreams(source, destination, error);
        EXPECT_EQ(error, NyxError());
        made->setListener(log->weak());
        return made;
    }
    bool ended() const { return log->has(NyxStreamDumper::CompleteEvent) || log->has(NyxStreamDumper::FailureEvent); }
    // The condition is never true, so events are pumped for the full 50 ms; tests use it before
    // they assert that something did not happen or happened just once.
    void settle() { pumpUntil([] { return false; }, 50ms); }
};

}  // namespace

TEST_F(DumperTest, CopiesAStringIntoADestinationAndCompletesOnce)
{
    static char const text[] = "0123456789";
    NyxSharedPtr<NyxStream> source(new NyxStringStream(text));
    NyxSharedPtr<SinkStream> sink(new SinkStream);
    auto copy = dumper(0, source, sink);
    NyxError error;
    copy->dump(error);
    // Checked before any pumping: dump itself moves the whole text when the destination takes it
    // all.
    EXPECT_EQ(sink->taken, text);
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    // Pumps on past the first ending, so that a second CompleteEvent would show in the count.
    settle();
    EXPECT_EQ(log->count(NyxStreamDumper::CompleteEvent), 1u);
    EXPECT_FALSE(log->has(NyxStreamDumper::FailureEvent));
}

TEST_F(DumperTest, KeepsWhatTheDestinationDidNotTakeAndCompletesOnlyWhenAllIsWritten)
{
    static char const text[] = "0123456789";
    NyxSharedPtr<NyxStream> source(new NyxStringStream(text));
    NyxSharedPtr<SinkStream> sink(new SinkStream);
    sink->accept = 4;
    auto copy = dumper(0, source, sink);
    NyxError error;
    copy->dump(error);
    EXPECT_EQ(sink->taken, "0123");
    settle();
    EXPECT_FALSE(ended());  // the source has ended, but six bytes still wait
    // Six bytes at four a write need two more writes, "4567" and "89"; the third round is slack
    // and is skipped once the copy has ended.
    for (int i = 0; i < 3 && !ended(); ++i) {
        sink->announceWritable();
        settle();
    }
    EXPECT_EQ(sink->taken, text);
    EXPECT_EQ(log->count(NyxStreamDumper::CompleteEvent), 1u);
}

TEST_F(DumperTest, PausesReadingWhenTheBufferIsFullAndResumesAsItDrains)
{
    // More than three full buffers, so the copy has to stop reading and start again several times;
    // the odd 123 bytes make the last fill a partial one.
    std::string big(3 * NyxStreamDumper::s_bufferLimit + 123, 'b');
    NyxSharedPtr<NyxStream> source(new NyxStringStream(big.c_str()));
    NyxSharedPtr<SinkStream> sink(new SinkStream);
    sink->accept = 1000;
    auto copy = dumper(0, source, sink);
    NyxError error;
    copy->dump(error);
    NyxError positionError;
    ASSERT_TRUE(pumpUntil([&] {
        // What has been read and not yet written never exceeds the buffer's limit.
        EXPECT_LE(source->readPosition(positionError) - static_cast<int>(sink->taken.size()),
                  static_cast<int>(NyxStreamDumper::s_bufferLimit));
        // Each pass of the condition also drives the copy: without this call the sink never says
        // it has room, and the wait would run out.
        sink->announceWritable();
        return ended();
    }, 20s));
    EXPECT_EQ(sink->taken.size(), big.size());
    EXPECT_TRUE(log->has(NyxStreamDumper::CompleteEvent));
}

TEST_F(DumperTest, AFailingWriteEndsTheCopyWithItsFailureEventAlsoDuringDump)
{
    static char const text[] = "abc";
    NyxSharedPtr<NyxStream> source(new NyxStringStream(text));
    NyxSharedPtr<SinkStream> sink(new SinkStream);
    sink->failing = true;
    auto copy = dumper(0, source, sink);
    NyxError error;
    copy->dump(error);
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    settle();
    EXPECT_EQ(log->count(NyxStreamDumper::FailureEvent), 1u);
    EXPECT_FALSE(log->has(NyxStreamDumper::CompleteEvent));
}

TEST_F(DumperTest, RefusesMissingStreamsAndDoesNothingWithAnErrorHeld)
{
    NyxSharedPtr<NyxStreamDumper> copy(new NyxStreamDumper(0));
    NyxError error;
    copy->setStreams(NyxSharedPtr<NyxStream>(new NyxStringStream("x")), NyxSharedPtr<NyxStream>(), error);
    EXPECT_STREQ(error.error(), "FND.0002");
    // The error is passed on uncleared, so dump starts with one held and has to leave its code as
    // it was.
    copy->dump(error);
    EXPECT_STREQ(error.error(), "FND.0002");
}

TEST_F(DumperTest, TwoWayCopyOverStreamPairsFinishesBothDirections)
{
    // Two parties, each with a pair: the dumper joins the inner ends, so what one party writes
    // reaches the other.
    NyxSharedPtr<NyxStream> left, leftInner, right, rightInner;
    NyxStreamPair::pair(left, leftInner);
    NyxStreamPair::pair(right, rightInner);
    auto copy = dumper(1, leftInner, rightInner);
    NyxError error;
    copy->dump(error);
    // dump has already run with nothing to copy, so these bytes depend on the dumper reacting to
    // later events.
    EXPECT_EQ(left->write("to the right", 12, error), 12);
    EXPECT_EQ(right->write("to the left", 11, error), 11);
    std::string atRight, atLeft;
    char buffer[32];
    // Bytes may arrive in pieces, so both ends are drained until read gives no more, and the texts
    // grow until they hold 12 and 11 bytes.
    ASSERT_TRUE(pumpUntil([&] {
        int count;
        while ((count = right->read(buffer, sizeof buffer, error)) > 0)
            atRight.append(buffer, static_cast<size_t>(count));
        while ((count = left->read(buffer, sizeof buffer, error)) > 0)
            atLeft.append(buffer, static_cast<size_t>(count));
        return atRight.size() == 12 && atLeft.size() == 11;
    })) << atRight << "|" << atLeft;
    EXPECT_EQ(atRight, "to the right");
    EXPECT_EQ(atLeft, "to the left");
    left.reset();  // one direction has ended: the copy waits for the other
    settle();
    EXPECT_FALSE(ended());
    right.reset();
    ASSERT_TRUE(pumpUntil([&] { return ended(); }));
    EXPECT_TRUE(log->has(NyxStreamDumper::CompleteEvent));
}

TEST_F(DumperTest, PairEndsSignalReadsAndWritesAsDataComesAndGoes)
{
    NyxSharedPtr<NyxStream> first, second;
    NyxStreamPair::pair(first, second);
    NyxSharedPtr<EventLog> firstLog(new EventLog), secondLog(new EventLog);
    first->setListener(firstLog->weak());
    second->setListener(secondLog->weak());
    NyxError error;
    EXPECT_EQ(first->write("hello", 5, error), 5);
    EXPECT_EQ(first->write("!", 1, error), 1);
    settle();
    // The second write came while the first notice was still unanswered, so the reader gets one
    // ReadEvent for both; the writer gets a WriteEvent for each.
    EXPECT_EQ(secondLog->count(NyxStream::ReadEvent), 1u);
    EXPECT_EQ(firstLog->count(NyxStream::WriteEvent), 2u);
    char buffer[16];
    EXPECT_EQ(second->read(buffer, 3, error), 3);
    settle();
    EXPECT_EQ(secondLog->count(NyxStream::ReadEvent), 2u);  // three bytes remain
    EXPECT_EQ(second->read(buffer, sizeof buffer, error), 3);
    // An empty pair whose other end still exists gives 0; -1 is kept for the time after that end
    // has gone.
    EXPECT_EQ(second->read(buffer, sizeof buffer, error), 0);
    settle();
    EXPECT_EQ(secondLog->count(NyxStream::ReadEvent), 2u);
    EXPECT_EQ(second->readPosition(error), -1);
    EXPECT_STREQ(error.error(), "FND.2001");
}

TEST_F(DumperTest, APairEndOutlivesItsPeerUntilItHasReadWhatWasLeft)
{
    NyxSharedPtr<NyxStream> first, second;
    NyxStreamPair::pair(first, second);
    NyxSharedPtr<EventLog> secondLog(new EventLog);
    second->setListener(secondLog->weak());
    NyxError error;
    EXPECT_EQ(first->write("bye", 3, error), 3);
    EXPECT_EQ(second->read(nullptr, 0, error), 0);  // clears the notice without reading
    first.reset();
    ASSERT_TRUE(secondLog->waitFor(NyxStream::ReadEvent, 2));
    char buffer[8];
    // The three bytes left behind come out as 2 and then 1; only after them does read give -1. A
    // write with no peer fails too.
    EXPECT_EQ(second->read(buffer, 2, error), 2);
    EXPECT_EQ(second->read(buffer, sizeof buffer, error), 1);
    EXPECT_EQ(second->read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(second->write("x", 1, error), -1);
}
