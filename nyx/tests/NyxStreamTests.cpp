/*
 * Puts the base stream and its string, file, network and console kinds through reading, writing,
 * seeking and signalling. Streams made with listened report to the fixture's log; a test calls the
 * stream directly and pumps the queue before it counts events. Two rules recur: read gives -1
 * without an error at the end of data, while an unsupported or refused operation leaves a code in
 * the NyxError; and string, file and console streams stop posting ReadEvent once their end is
 * reached.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "nyx/Files/NyxFile.h"
#include "nyx/Files/NyxPath.h"
#include "nyx/Network/NyxNetworkSupport.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/Streams/NyxConsoleStream.h"
#include "nyx/Streams/NyxFileStream.h"
#include "nyx/Streams/NyxNetworkStream.h"
#include "nyx/Streams/NyxStringStream.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/DescriptorsInUse.h"

using namespace net_test;

namespace {

class StreamTest : public ListeningTest {
protected:
    // The events that are waiting now, delivered.
    void deliverPending() { pumpUntil([] { return false; }, 30ms); }
};

}  // namespace

TEST_F(StreamTest, TheBaseSupportsNothingAndEveryOperationHonoursAnErrorAlreadyHeld)
{
    NyxSharedPtr<NyxStream> stream(new NyxStream);
    NyxError error;
    char buffer[4];
    EXPECT_EQ(stream->read(buffer, 4, error), -1);
    EXPECT_STREQ(error.error(), "FND.2001");
    EXPECT_EQ(stream->write(buffer, 4, error), -1);
    EXPECT_STREQ(error.error(), "FND.2001");
    // Cleared so that flush has to set the code itself; the write above ran with the code of the
    // failed read still held.
    error = NyxError();
    stream->flush(error);
    EXPECT_STREQ(error.error(), "FND.2001");
    error = NyxError();
    // The negative offset is refused as a bad argument before the lack of support is reported, and
    // length then keeps that code instead of putting FND.2001 in its place.
    stream->readSeek(NyxOriginStart, -1, error);
    EXPECT_STREQ(error.error(), "FND.0002");
    EXPECT_EQ(stream->length(error), -1);
    EXPECT_STREQ(error.error(), "FND.0002");
    EXPECT_EQ(stream->hint(NyxStream::HintSequential, error), 0);
}

TEST_F(StreamTest, AStringStreamReadsInPiecesAndSaysWhenMoreIsLeft)
{
    static char const text[] = "0123456789";
    auto stream = listened(new NyxStringStream(text));
    NyxError error;
    EXPECT_EQ(stream->length(error), 10);
    deliverPending();
    EXPECT_EQ(log->count(NyxStream::ReadEvent), 1u);  // posted by the constructor
    char buffer[4];
    std::string read;
    // Ten bytes through a four-byte buffer come as 4, 4 and 2.
    for (int expected : {4, 4, 2}) {
        EXPECT_EQ(stream->read(buffer, 4, error), expected);
        read.append(buffer, static_cast<size_t>(expected));
    }
    // The end is -1 with no error set, which tells it from a failure.
    EXPECT_EQ(stream->read(buffer, 4, error), -1);
    EXPECT_EQ(error, NyxError());
    EXPECT_EQ(read, text);
    deliverPending();
    EXPECT_EQ(log->count(NyxStream::ReadEvent), 3u);  // after the first two reads, not the third
}

TEST_F(StreamTest, AStringStreamSeeksWithinTheText)
{
    static char const text[] = "0123456789";
    NyxSharedPtr<NyxStringStream> stream(new NyxStringStream(text));
    NyxError error;
    // An offset from the end counts backwards: 10 - 3 = 7.
    stream->readSeek(NyxOriginEnd, 3, error);
    EXPECT_EQ(stream->readPosition(error), 7);
    // The position just behind the last byte is allowed, so 10 passes and 11 is refused without
    // moving it.
    stream->readSeek(NyxOriginStart, 10, error);
    stream->readSeek(NyxOriginCurrent, 0, error);
    EXPECT_EQ(error, NyxError());
    stream->readSeek(NyxOriginStart, 11, error);
    EXPECT_STREQ(error.error(), "FND.2003");
    error = NyxError();
    EXPECT_EQ(stream->readPosition(error), 10);
    NyxSharedPtr<NyxStringStream> empty(new NyxStringStream(""));
    char byte;
    EXPECT_EQ(empty->read(&byte, 1, error), -1);
    EXPECT_EQ(empty->writePosition(error), -1);
    EXPECT_STREQ(error.error(), "FND.2001");
}

TEST_F(StreamTest, AFileStreamReadsToTheEndAndThenFallsSilent)
{
    NyxSharedPtr<NyxFile> file = NyxFile::createTempFile(NyxString::make("stream"), NyxString::make("txt"));
    ASSERT_TRUE(file && file->isOpen());
    std::string content = "file stream content";
    ASSERT_EQ(file->write(reinterpret_cast<unsigned char const*>(content.data()), static_cast<int>(content.size())), 1);
    // The write has moved the file's position to the end; without going back the stream would find
    // nothing to read.
    file->seek(0);
    auto stream = listened(new NyxFileStream(file));
    NyxError error;
    EXPECT_EQ(stream->length(error), static_cast<int>(content.size()));
    std::string read;
    char buffer[8];
    ASSERT_TRUE(pumpUntil([&] {
        int count = stream->read(buffer, sizeof buffer, error);
        if (count > 0)
            read.append(buffer, static_cast<size_t>(count));
        return count < 0;
    }));
    EXPECT_EQ(read, content);
    EXPECT_EQ(error, NyxError());
    log->clear();
    deliverPending();
    // Events posted before the end was reached have been delivered by now, so any growth past this
    // count comes from the read below.
    size_t before = log->count(NyxStream::ReadEvent);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    deliverPending();
    EXPECT_EQ(log->count(NyxStream::ReadEvent), before);
    file->close();
    // A closed file gives 0, not the -1 of the end.
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), 0);
    file->path()->remove();
}

TEST_F(StreamTest, ANetworkStreamCarriesDataAndReportsTheDisconnectionAsReadable)
{
    NyxError error;
    auto server = NyxTCPConnection::createNetworkConnection();
    // Port 0 lets the system choose a free port; localConnectionString then tells the client where
    // to connect.
    server->bind(NyxString::make("127.0.0.1:0"), 1, error);
    server->listen(error);
    NyxSharedPtr<EventLog> serverLog(new EventLog);
    server->setListener(serverLog->weak());
    std::string local = nyx_net::utf8(server->localConnectionString());
    auto client = NyxTCPConnection::createNetworkConnection();
    // The stream wraps the connection before connect, so it hears the connection being made and
    // passes it on as a WriteEvent.
    auto stream = listened(new NyxNetworkStream(client));
    client->connect(NyxString::make(local.c_str()), 1, error);
    ASSERT_EQ(error, NyxError());
    ASSERT_TRUE(log->waitFor(NyxStream::WriteEvent));
    ASSERT_TRUE(serverLog->waitFor(NyxNetworkConnection::IncomingConnectionEvent));
    NyxSharedPtr<NyxNetworkConnection> peer = server->accept(error);
    ASSERT_TRUE(peer);
    EXPECT_EQ(stream->write("up", 2, error), 2);
    char buffer[8];
    EXPECT_EQ(peer->read(buffer, sizeof buffer, 2000), 2);
    EXPECT_EQ(peer->write("down", 4), 4);
    ASSERT_TRUE(log->waitFor(NyxStream::ReadEvent));
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), 4);
    peer->shutdown();
    int result = 0;
    // The disconnection takes time to arrive: read gives 0 until it is seen, and -1 from then on.
    ASSERT_TRUE(pumpUntil([&] { return (result = stream->read(buffer, sizeof buffer, error)) != 0; }));
    EXPECT_EQ(result, -1);
    deliverPending();
    EXPECT_GE(log->count(NyxStream::ReadEvent), 2u);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(error, NyxError());
}

namespace {

// A connection whose events the test gives as a connection gives them, sent to its listener; a
// write gives word of room and a read finds the peer gone, each from inside the call.
class ScriptedConnection : public NyxNetworkConnection {
public:
    void give(char const* code) { postMessage(code, NyxSharedPtr<NyxObject>(), 0); }
    NyxSharedPtr<NyxString> localConnectionString() const override { return NyxString::make(""); }
    NyxSharedPtr<NyxString> remoteConnectionString() const override { return NyxString::make(""); }
    void shutdown() override {}
    int isAsynchronous() const override { return 1; }
    int isConnected() const override { return 1; }
    int read(char*, int) override
    {
        // Sent before the return, so the stream gets this event while its own read is still on the
        // stack.
        give(DisconnectEvent);
        return -1;
    }
    int read(char* buffer, int length, unsigned int) override { return read(buffer, length); }
    int write(char const*, int length) override
    {
        give(WriteEvent);
        return length;
    }
    int write(char const* data, int length, unsigned int) override { return write(data, length); }
    void processEvent(NyxSharedPtr<NyxEvent>) override {}
};

}  // namespace

// Word of room from outside the stream's calls reaches the listener at once; every other event,
// and word of room from inside a call, waits in the queue, so the listener is never entered from
// inside its own read or write.
TEST_F(StreamTest, ANetworkStreamPassesWordOfRoomOnAtOnceAndPostsTheRest)
{
    NyxSharedPtr<ScriptedConnection> const connection(new ScriptedConnection);
    auto const stream = listened(new NyxNetworkStream(connection));
    connection->give(NyxNetworkConnection::WriteEvent);
    EXPECT_EQ(log->count(NyxStream::WriteEvent), 1u);
    connection->give(NyxNetworkConnection::ReadEvent);
    connection->give(NyxNetworkConnection::ErrorEvent);
    NyxError error;
    char buffer[4];
    EXPECT_EQ(stream->write("ab", 2, error), 2);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, error), -1);
    // Still just the first event: the read, the error, the write's word of room and the
    // disconnection wait in the queue.
    EXPECT_EQ(log->events().size(), 1u);
    deliverPending();
    EXPECT_EQ(log->count(NyxStream::WriteEvent), 2u);
    // One from the connection's ReadEvent and one from its DisconnectEvent, which the stream turns
    // into a ReadEvent so that its listener reads and finds the end.
    EXPECT_EQ(log->count(NyxStream::ReadEvent), 2u);
    EXPECT_EQ(log->count(NyxStream::ErrorEvent), 1u);
}

// The console stream works on the process's own standard input and output, which the test
// replaces with pipes for its duration.
class ConsoleStreamTest : public StreamTest {
protected:
    // -1 marks a descriptor that is not open; closing it in TearDown merely fails.
    int savedIn = -1, savedOut = -1, input[2] = {-1, -1}, output[2] = {-1, -1};

    void SetUp() override
    {
        StreamTest::SetUp();
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(output), 0);
        // The real descriptors are saved before dup2 replaces them; from then on whatever the
        // process prints goes into the output pipe.
        savedIn = ::dup(STDIN_FILENO);
        savedOut = ::dup(STDOUT_FILENO);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
    }
    // Puts the real input and output back before the saved copies are closed, and ends with the
    // base, the reverse of SetUp.
    void TearDown() override
    {
        ::dup2(savedIn, STDIN_FILENO);
        ::dup2(savedOut, STDOUT_FILENO);
        for (int fd : {savedIn, savedOut, input[0], input[1], output[0], output[1]})
            ::close(fd);
        StreamTest::TearDown();
    }
};

TEST_F(ConsoleStreamTest, ReadsInputWritesOutputAndFallsSilentAtTheEndOfInput)
{
    auto console = listened(new NyxConsoleStream);
    ASSERT_TRUE(log->waitFor(NyxStream::WriteEvent));
    NyxError error;
    EXPECT_EQ(console->write("out", 3, error), 3);
    char buffer[8] = {};
    EXPECT_EQ(::read(output[0], buffer, sizeof buffer), 3);

    char byte;
    EXPECT_EQ(console->read(&byte, 1, error), 0);  // nothing typed yet
    ASSERT_EQ(::write(input[1], "in", 2), 2);
    ASSERT_TRUE(log->waitFor(NyxStream::ReadEvent));
    EXPECT_EQ(console->read(buffer, sizeof buffer, error), 2);
    ::close(input[1]);
    // Closing the sole write end makes the pipe report its end. The number is cleared so that
    // TearDown does not close it again, when it may belong to another descriptor.
    input[1] = -1;
    ASSERT_TRUE(log->waitFor(NyxStream::ReadEvent, 2));
    EXPECT_EQ(console->read(buffer, sizeof buffer, error), -1);
    size_t readable = log->count(NyxStream::ReadEvent);
    // A pipe at its end stays readable to poll, so a console that went on watching it would post
    // events without pause.
    EXPECT_TRUE(staysFalse([&] { return log->count(NyxStream::ReadEvent) > readable; }));
}

// The console's wake-up pipe is numbered above 1023, outside what a select() set holds: input is
// still seen, and the stream's end still wakes its thread.
TEST_F(ConsoleStreamTest, WorksWithMoreThanAThousandDescriptorsInUse)
{
    parlane_test::DescriptorsInUse const inUse(1100);
    // Without this many open, the console's pipe could get a low number and the test would prove
    // nothing.
    ASSERT_GE(inUse.highest(), 1100);
    {
        // Lives in its own block so that it is destroyed while the descriptors are still held.
        auto console = listened(new NyxConsoleStream);
        ASSERT_EQ(::write(input[1], "in", 2), 2);
        ASSERT_TRUE(log->waitFor(NyxStream::ReadEvent));
        NyxError error;
        char buffer[8] = {};
        EXPECT_EQ(console->read(buffer, sizeof buffer, error), 2);
        EXPECT_TRUE(log->waitFor(NyxStream::WriteEvent));
    }
}
