/*
 * Checks the layers that HTTP messages pass through: a stream that frames its source as chunks, a
 * line stream that buffers a source, and a body reader on top of it that stops at a given length
 * or at the last chunk. Sources are in-memory buffers, mostly drained by a helper that records the
 * result of each read. The last two tests post events on a source instead, and check when, where
 * and under whose name they reach a listener of the upper layers.
 */
#include "http/OrvHTTPChunkerStream.h"
#include "http/OrvHTTPErrors.h"
#include "http/OrvHTTPReadLineStream.h"
#include "http/OrvHTTPWrapperStream.h"
#include "http/tests/HttpTestSupport.h"
#include "nyx/Streams/NyxBufferStream.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "nyx/tests/RuntimeTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace http_test;
using OrvHTTPStreamTest = net_test::NetworkTest;

NyxSharedPtr<NyxStream> over(std::string const& text) {
    return NyxSharedPtr<NyxStream>(new NyxBufferStream<char>(text.data(), static_cast<std::uint32_t>(text.size())));
}

// Every read's result until the end, as (count or -1, bytes).
std::vector<std::pair<int, std::string>> reads(NyxSharedPtr<NyxStream> const& stream, NyxError& error,
                                               unsigned int size = 1 << 17) {
    std::vector<std::pair<int, std::string>> results;
    std::string buffer(size, '\0');
    // The bound stops a stream that does not report its end. A count of 0 is recorded as an empty
    // read and reading goes on; a negative count is recorded too, so it is the last entry.
    for (int i = 0; i < 100; ++i) {
        int const count = stream->read(buffer.data(), size, error);
        results.emplace_back(count, count > 0 ? buffer.substr(0, static_cast<std::size_t>(count)) : "");
        if (count < 0)
            break;
    }
    return results;
}

TEST_F(OrvHTTPStreamTest, ChunkerFramesEachSourceReadAsOneChunk) {
    NyxError error;
    // The frame costs 12 bytes: eight hex digits and two line ends. The first chunk holds 65524
    // bytes (fff4), which with its frame makes 65536. The remaining 70000 - 65524 = 4476 bytes
    // (117c) form the second, although the caller's buffer has room for more.
    auto const chunks = reads(NyxSharedPtr<NyxStream>(new OrvHTTPChunkerStream(over(std::string(70000, 'z')))), error);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].second.substr(0, 10), "0000fff4\r\n");
    EXPECT_EQ(chunks[0].second.size(), 65524u + 12);
    EXPECT_EQ(chunks[0].second.substr(chunks[0].second.size() - 2), "\r\n");
    EXPECT_EQ(chunks[1].second.substr(0, 10), "0000117c\r\n");
    EXPECT_EQ(chunks[1].second.size(), 4476u + 12);
    // The closing chunk comes as a read of its own, and the end is reported only by the read after
    // it.
    EXPECT_EQ(chunks[2].second, "00000000\r\n\r\n");
    EXPECT_EQ(chunks[3].first, -1);

    // An empty source still needs the closing chunk, or the receiver could not tell that the body
    // is complete.
    auto const empty = reads(NyxSharedPtr<NyxStream>(new OrvHTTPChunkerStream(over(""))), error);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].second, "00000000\r\n\r\n");
    EXPECT_EQ(empty[1].first, -1);
}

TEST_F(OrvHTTPStreamTest, BodyReaderStopsAtItsLengthAndLeavesWhatFollows) {
    NyxSharedPtr<OrvHTTPReadLineStream> lines(new OrvHTTPReadLineStream(over("hello, and the next message")));
    // Here the body has a known length of 5; the chunked test below passes -1 and 1 instead.
    NyxSharedPtr<NyxStream> body(new OrvHTTPWrapperStream(lines, 5, 0));
    NyxError error;
    EXPECT_EQ(body->length(error), 5);
    auto const result = reads(body, error, 64);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].second, "hello");
    EXPECT_EQ(result[1].first, -1);
    EXPECT_EQ(error, NyxError());
    char rest[64];
    // The body reader shares the line stream, so the bytes after its length must still be readable
    // there as the start of the next message.
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(lines->read(rest, sizeof rest, error))), ", and the next message");

    // A body of length zero ends at its first read.
    NyxSharedPtr<NyxStream> none(new OrvHTTPWrapperStream(lines, 0, 0));
    EXPECT_EQ(reads(none, error).front().first, -1);
}

TEST_F(OrvHTTPStreamTest, BodyReaderEndsAShortBodyWithAnError) {
    NyxSharedPtr<OrvHTTPReadLineStream> lines(new OrvHTTPReadLineStream(over("only")));
    NyxError error;
    // Ten bytes are promised and four exist. Those four are still delivered, and the error is what
    // tells this end from a complete body.
    auto const result = reads(NyxSharedPtr<NyxStream>(new OrvHTTPWrapperStream(lines, 10, 0)), error, 64);
    EXPECT_EQ(result.front().second, "only");
    EXPECT_EQ(result.back().first, -1);
    EXPECT_EQ(error, NyxError(OrvHTTPErrors::TruncatedBody));
}

TEST_F(OrvHTTPStreamTest, ChunkedBodyReaderDecodesAndStopsAtTheLastChunk) {
    // The second chunk's size line carries an extension, which must be skipped and kept out of the
    // body. Reads of four bytes split the five-byte "hello", so the reader has to keep its place
    // within a chunk.
    NyxSharedPtr<OrvHTTPReadLineStream> lines(
        new OrvHTTPReadLineStream(over("5\r\nhello\r\n3;x=y\r\n, w\r\n0\r\n\r\nGET /next")));
    NyxError error;
    std::string body;
    for (auto const& [count, bytes] : reads(NyxSharedPtr<NyxStream>(new OrvHTTPWrapperStream(lines, -1, 1)), error, 4))
        body += bytes;
    EXPECT_EQ(body, "hello, w");
    EXPECT_EQ(error, NyxError());
    // The final blank line is consumed with the last chunk, so the line stream is left exactly at
    // the next request.
    EXPECT_EQ(std::string(lines->lines().data(), lines->lines().length()), "GET /next");
}

// A read that leaves room has taken what the source had: its end, or what comes next, comes with an
// event of its own and is not read for at once.
TEST_F(OrvHTTPStreamTest, FillingStopsAtAReadThatLeavesRoom) {
    NyxSharedPtr<OrvHTTPReadLineStream> const lines(new OrvHTTPReadLineStream(over("HTTP/1.1 200 OK\r\n\r\n")));
    // The 19 bytes are 15 of status line and two line ends. They do not fill the buffer, so
    // filling stops without asking again, and the end is noticed only by the next call.
    EXPECT_EQ(lines->populateBuffer(), 19);
    EXPECT_FALSE(lines->sourceEnded());
    EXPECT_EQ(lines->populateBuffer(), -1);
    EXPECT_TRUE(lines->sourceEnded());
    EXPECT_TRUE(lines->headersComplete());
}

// A body over a line stream over a source: what the source reports reaches the body's listener
// in the place in the queue where the source put it, and writability does not reach it at all.
TEST_F(OrvHTTPStreamTest, StreamsPassTheirSourcesEventsOnInTheirPlaceInTheQueue) {
    static char const marker[] = "OrvHTTPStreamTest::Marker";
    NyxSharedPtr<NyxStream> const source = over("hello");
    NyxSharedPtr<OrvHTTPReadLineStream> const lines(new OrvHTTPReadLineStream(source));
    NyxSharedPtr<OrvHTTPWrapperStream> const body(new OrvHTTPWrapperStream(lines, 5, 0));
    NyxSharedPtr<net_test::EventLog> const log(new net_test::EventLog);
    body->setListener(log->weak());
    // A second emitter posts a marker to the same listener after each source event, so the log
    // shows whether a forwarded event kept its place or was queued again behind the marker.
    NyxSharedPtr<NyxEventEmitter> const other(new NyxEventEmitter);
    other->setListener(log->weak());
    for (char const* code : {NyxStream::ReadEvent, NyxStream::WriteEvent, NyxStream::ErrorEvent}) {
        ASSERT_TRUE(source->postEvent(code, NyxSharedPtr<NyxObject>(), 7));
        ASSERT_TRUE(other->postEvent(marker));
    }
    // The third marker is posted last, so once it arrives the earlier events have had their turn.
    ASSERT_TRUE(log->waitFor(marker, 3));
    // The two neighbouring markers show where the write event was held back.
    EXPECT_EQ(log->codes(), (std::vector<std::string>{NyxStream::ReadEvent, marker, marker, NyxStream::ErrorEvent, marker}));
    EXPECT_EQ(log->events()[0].parameter, 7u);
}

// A listener of another run loop gets the events there.
TEST_F(OrvHTTPStreamTest, StreamsPostTheirSourcesEventsToAListenerOfAnotherRunLoop) {
    ASSERT_GT(NyxApplication::newRunLoop("elsewhere"), 0);
    NyxSharedPtr<NyxObject> made;
    // The listener is created by a call that runs on the other loop, which makes it a listener of
    // that loop.
    ASSERT_TRUE(NyxApplication::syncRunOnRunLoop(
        "elsewhere", [](NyxSharedPtr<NyxObject>) { return NyxSharedPtr<NyxObject>(new runtime_test::RecordingListener); },
        NyxSharedPtr<NyxObject>(), &made));
    auto const listener = made.dynamicCast<runtime_test::RecordingListener>();
    NyxSharedPtr<NyxStream> const source = over("hello");
    NyxSharedPtr<OrvHTTPReadLineStream> const lines(new OrvHTTPReadLineStream(source));
    lines->setListener(NyxWeakPtr<NyxEventListener>(listener.get()));
    ASSERT_TRUE(source->postEvent(NyxStream::ReadEvent));
    // The event first passes through the line stream on this loop, so this loop must be pumped
    // although the listener lives elsewhere.
    ASSERT_TRUE(net_test::pumpUntil([&] { return listener->count() > 0; }));
    auto const delivery = listener->deliveries()[0];
    EXPECT_EQ(delivery.event->eventCode(), NyxStream::ReadEvent);
    EXPECT_NE(delivery.threadId, NyxThread::getCurrentThreadId());
    // The event names the line stream as its source, not the buffer beneath it. The cast makes
    // both pointers refer to the same base, so they can be compared.
    EXPECT_EQ(delivery.event->eventSource().makeStrong().get(), static_cast<NyxEventEmitter*>(lines.get()));
}

}  // namespace
