/*
 * Checks how a stream over a data source turns the source's answers into byte counts, positions,
 * errors and events. A scripted source stands underneath, able to fail a read, answer a write with
 * a chosen result or claim any size. The tests call the stream directly, then run the event loop
 * until the log shows the events they expect. The error argument carries state both ways: a call
 * that finds one already set does nothing, so tests reset it between calls that must run.
 */
#include "kalo/FileTransfer/KALODataSourceStream.h"
#include "nyx/Errors/NyxCommonErrors.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "orvcl/sys/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A source that hands out its bytes in pieces and fails on request.
class ScriptedSource : public NyxDataSource {
public:
    explicit ScriptedSource(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool failReads = false;
    // Whether a failed read also reports the end of the source, which is how a test tells an
    // ordinary end from a real failure.
    bool endOnFailure = false;
    int writeResult = 0;  // 0: take every byte
    long long size = -1;

    bool Open(int) override { return true; }
    int Read(char* destination, int n) override
    {
        if (failReads) {
            m_atEnd = endOnFailure;
            return -1;
        }
        // The count is cut to what is left: ten bytes read through a buffer of four come as 4, 4
        // and 2.
        int const count = std::min<int>(n, static_cast<int>(m_bytes.size() - m_at));
        std::copy_n(m_bytes.data() + m_at, count, destination);
        m_at += static_cast<std::size_t>(count);
        // The end is known as soon as the last byte is handed out, without a further read that
        // returns nothing.
        m_atEnd = m_at == m_bytes.size();
        return count;
    }
    int Write(char const* source, int n) override
    {
        // A scripted result is returned without recording the bytes, as if the source had taken
        // none.
        if (writeResult)
            return writeResult;
        written.append(source, static_cast<std::size_t>(n));
        return n;
    }
    bool IsAtEOF() const override { return m_atEnd; }
    long long GetSize() const override { return size; }

    std::string written;

private:
    std::string m_bytes;
    std::size_t m_at = 0;
    bool m_atEnd = false;
};

class KALODataSourceStreamTest : public net_test::ListeningTest {
protected:
    NyxSharedPtr<ScriptedSource> source{new ScriptedSource("0123456789")};
    NyxSharedPtr<KALODataSourceStream> stream = listened(new KALODataSourceStream(source));
};

TEST_F(KALODataSourceStreamTest, ReadsTheSourceToItsEndAndThenSignalsTheEndWithoutAnError)
{
    char buffer[4];
    NyxError error;
    std::string read;
    int reads = 0;
    // Counts every read that did not answer -1, so the wait at the end can ask for as many read
    // events.
    for (int count; (count = stream->read(buffer, sizeof buffer, error)) >= 0; ++reads)
        read.append(buffer, static_cast<std::size_t>(count));
    EXPECT_EQ(read, "0123456789");
    EXPECT_EQ(error, NyxError());
    // Reading again past the end gives the same answer and still sets no error.
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(stream->readPosition(error), 10);
    EXPECT_TRUE(log->waitFor(NyxStream::ReadEvent, static_cast<std::size_t>(reads)));
}

TEST_F(KALODataSourceStreamTest, FailuresOfTheSourceAreStreamErrorsUnlessTheSourceEnded)
{
    struct Row {
        bool endOnFailure;
        NyxError expected;
    } const rows[] = {{false, NyxError(NyxCommonErrors::FND_streamReadError)}, {true, NyxError()}};
    for (Row const& row : rows) {
        NyxSharedPtr<ScriptedSource> failing(new ScriptedSource("x"));
        failing->failReads = true;
        failing->endOnFailure = row.endOnFailure;
        NyxSharedPtr<KALODataSourceStream> const broken(new KALODataSourceStream(failing));
        char buffer[4];
        NyxError error;
        EXPECT_EQ(broken->read(buffer, sizeof buffer, error), -1);
        EXPECT_EQ(error, row.expected);
        // The error is reset inside the call because a set one would make the stream answer -1;
        // the position is 0 since the failed read moved nothing.
        EXPECT_EQ(broken->readPosition(error = NyxError()), 0);
    }
}

TEST_F(KALODataSourceStreamTest, WritesReachTheSourceAndOnlyBytesWrittenCount)
{
    NyxError error;
    EXPECT_EQ(stream->write("abc", 3, error), 3);
    // An empty write succeeds but raises no event, which is why the final count is 1.
    EXPECT_EQ(stream->write("", 0, error), 0);
    EXPECT_EQ(source->written, "abc");
    EXPECT_TRUE(log->waitFor(NyxStream::WriteEvent));
    source->writeResult = -5;
    EXPECT_EQ(stream->write("def", 3, error), -5);
    EXPECT_EQ(error, NyxError(NyxCommonErrors::FND_streamWriteError));
    // Still 3 and not 6: the refused "def" does not move the position.
    EXPECT_EQ(stream->writePosition(error = NyxError()), 3);
    // The condition never holds, so this just runs the loop for 20 ms and lets any surplus event
    // arrive before the count.
    net_test::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(log->count(NyxStream::WriteEvent), 1u);
}

// A file as fast as the network gives it would hold the loop: past a slice of the loop's time the
// stream gives and takes nothing until the loop's next pass, whose event says it does again.
TEST_F(KALODataSourceStreamTest, ReadsAndWritesTakeTheLoopInSlices)
{
    struct Side {
        char const* event;
        int (*move)(KALODataSourceStream&, NyxError&);
    } const sides[] = {
        {NyxStream::ReadEvent, +[](KALODataSourceStream& s, NyxError& e) { char b[2]; return s.read(b, 2, e); }},
        {NyxStream::WriteEvent, +[](KALODataSourceStream& s, NyxError& e) { return s.write("ab", 2, e); }},
    };
    for (Side const& side : sides) {
        // Time moves only when the test advances it, so the edge of the slice can be hit to the
        // millisecond.
        orvcl::sys::scoped_manual_clock clock;
        NyxSharedPtr<KALODataSourceStream> const sliced = listened(new KALODataSourceStream(source));
        NyxError error;
        EXPECT_EQ(side.move(*sliced, error), 2) << side.event;
        clock.advance(std::chrono::milliseconds(KALOLoopSlice::s_sliceMilliseconds - 1));
        EXPECT_EQ(side.move(*sliced, error), 2) << side.event << ": within the slice";
        ASSERT_TRUE(log->waitFor(side.event, 2)) << side.event;
        // Together with the step above this makes exactly one slice length, and the stream refuses
        // at that point already.
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(side.move(*sliced, error), 0) << side.event << ": the slice has ended";
        EXPECT_EQ(side.move(*sliced, error), 0) << side.event << ": until the next pass";
        EXPECT_EQ(error, NyxError());
        EXPECT_TRUE(log->waitFor(side.event, 3)) << side.event << ": the next pass says so";
        EXPECT_EQ(side.move(*sliced, error), 2) << side.event << ": a new slice";
        net_test::pumpUntil([] { return false; }, std::chrono::milliseconds(20));
        // Three moves that passed bytes and one announcement of the next pass make four; the two
        // calls that answered 0 raised nothing.
        EXPECT_EQ(log->count(side.event), 4u) << side.event;
        log->clear();
    }
}

TEST_F(KALODataSourceStreamTest, AnErrorAlreadySetOrAMissingSourceAnswersMinusOne)
{
    char buffer[4];
    NyxError held(NyxCommonErrors::FND_commonUnknownError);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, held), -1);
    EXPECT_EQ(stream->write("a", 1, held), -1);
    // Nothing was written, so the stream turned back before it reached the source.
    EXPECT_EQ(source->written, "");
    NyxError error;
    EXPECT_EQ(stream->readPosition(error), 0);

    NyxSharedPtr<KALODataSourceStream> const empty(new KALODataSourceStream({}));
    // The plus turns each lambda into a plain function pointer; without it the three would have
    // different types and could not share one list.
    for (auto const& call : {+[](KALODataSourceStream& s, NyxError& e) { char b[1]; return s.read(b, 1, e); },
                             +[](KALODataSourceStream& s, NyxError& e) { return s.write("a", 1, e); },
                             +[](KALODataSourceStream& s, NyxError& e) { return s.length(e); }}) {
        NyxError missing;
        EXPECT_EQ(call(*empty, missing), -1);
        EXPECT_EQ(missing, NyxError(NyxCommonErrors::FND_commonInvalidParameter));
    }
}

TEST_F(KALODataSourceStreamTest, TheLengthIsTheSourcesSize)
{
    for (long long size : {-1LL, 0LL, 10LL, 1LL << 40}) {
        source->size = size;
        NyxError error;
        // The length is an int, so a size that does not fit, such as 1 << 40, is answered with -1
        // just like an unknown one.
        EXPECT_EQ(stream->length(error), size > INT32_MAX ? -1 : static_cast<int>(size)) << size;
    }
}

}  // namespace
