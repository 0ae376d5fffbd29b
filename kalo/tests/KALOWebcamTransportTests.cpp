/*
 * Checks how the webcam transport cuts a byte stream into records and writes records back as
 * bytes. Most tests connect it to a plain socket that they feed in chosen pieces, then compare the
 * transport's logged events with what was sent. The session type decides what is expected first:
 * control records, an acknowledgement before them, or a single configuration record. The flood
 * test replaces the socket with a connection in memory, so that it can count the bytes taken in
 * one read event. open() has to come before any feeding, as it sets up both ends and clears the
 * log.
 */
#include "kalo/Modules/WebCam/KALOWebcamTransport.h"
#include "nyx/Network/NyxTCPConnection.h"
#include "nyx/tests/NetworkTestSupport.h"
#include "testing/kalo/KaloMemoryConnection.h"
#include "testing/socks/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using net_test::pumpUntil;
using net_test::staysFalse;
using Transport = KALOWebcamTransport;

// Bytes of a control record header.
std::string header(int code, int value, int length, int size = 13, int type = 5, int status = 0)
{
    KALOWebcamCtrlData record(code, status, value, length);
    // Set after construction so that a test can write a header the transport must refuse. 13 and 5
    // are the values it accepts.
    record.headerSize = static_cast<std::uint8_t>(size);
    record.type = static_cast<std::uint8_t>(type);
    // Write() fills a raw buffer, so the string needs its full 13 bytes beforehand.
    std::string bytes(13, '\0');
    record.Write(bytes.data());
    return bytes;
}

std::string const ping = header(WCC_Ping, 1, 0);

NyxSharedPtr<NyxString> text(std::string const& utf8) { return NyxString::make(utf8.c_str()); }

// A transport connected to a peer socket the test writes and reads itself.
class KALOWebcamTransportTest : public net_test::ListeningTest {
protected:
    void SetUp() override
    {
        ListeningTest::SetUp();
        listener = loopback::listenOnLoopback(port);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override
    {
        if (transport)
            transport->EndSession();
        transport.reset();
        // -1 marks a descriptor that is not open. A test that closes the peer itself must set it
        // back to -1, or it would be closed a second time here, when the number may already belong
        // to something else.
        for (int fd : {peer, listener})
            if (fd >= 0)
                ::close(fd);
        ListeningTest::TearDown();
    }

    void open(Transport::WebcamSessionType type)
    {
        // The log is attached before the session begins, so the connect event cannot be missed.
        transport = listened(new Transport(NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection)));
        ASSERT_TRUE(transport->BeginSession(NyxTCPConnection::createConnectionString(NyxString::make("127.0.0.1"), port), type));
        peer = loopback::acceptOne(listener);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(log->waitFor(Transport::WTE_Connect));
        // Tests compare complete event lists, so the connect event must not be part of them.
        log->clear();
    }

    // Sends the bytes and waits until the transport has read everything there is.
    void feed(std::string const& bytes)
    {
        // Counted before sending. Otherwise a drained event from an earlier feed would end the
        // wait before these bytes were read.
        size_t const drained = log->count(Transport::WTE_ReadBufferEmpty);
        ASSERT_TRUE(loopback::sendAll(peer, bytes));
        ASSERT_TRUE(log->waitFor(Transport::WTE_ReadBufferEmpty, drained + 1));
    }
    void feedToTheEnd(std::string const& bytes)
    {
        ASSERT_TRUE(loopback::sendAll(peer, bytes));
        ASSERT_TRUE(log->waitFor(Transport::WTE_Disconnect));
    }

    // Picks the control records out of the log in the order of delivery, since the last clear.
    std::vector<NyxSharedPtr<KALOWebcamCtrlData>> controls() const
    {
        std::vector<NyxSharedPtr<KALOWebcamCtrlData>> records;
        for (auto const& event : log->events())
            if (event.code == Transport::WTE_ControlPacketReceived)
                records.push_back(event.payload.dynamicCast<KALOWebcamCtrlData>());
        return records;
    }
    // A record without payload gives "", so a test that cares about the difference must look at
    // the payload pointer.
    static std::string payloadOf(NyxSharedPtr<KALOWebcamCtrlData> const& record)
    {
        return record->payload ? std::string(record->payload->GetBuffer(), static_cast<size_t>(record->payload->GetSize())) : "";
    }
    // The events in order, a run of "no more bytes" counted once: the socket may report readable
    // again with nothing new.
    std::vector<std::string> codes() const
    {
        std::vector<std::string> texts;
        // Only repeated drained events are folded: control, control, drained, drained becomes
        // control, control, drained. Repeated control events stay, so a record delivered twice is
        // still noticed.
        for (auto const& code : log->codes())
            if (texts.empty() || code != texts.back() || code != Transport::WTE_ReadBufferEmpty)
                texts.push_back(code);
        return texts;
    }
    unsigned disconnectReason() const
    {
        for (auto const& event : log->events())
            if (event.code == Transport::WTE_Disconnect)
                return event.parameter;
        // Reason 0 is a real one, the peer closing, so a missing disconnect needs another value.
        return ~0u;
    }
    bool peerSeesTheEnd() const
    {
        char byte;
        // Readable with 0 bytes means the end of the stream; a leftover byte would make this
        // false.
        return loopback::waitReadable(peer) && ::recv(peer, &byte, 1, 0) == 0;
    }

    unsigned short port = 0;
    int listener = -1;
    int peer = -1;
    NyxSharedPtr<Transport> transport;
};

std::vector<std::string> const controlThenDrained = {Transport::WTE_ControlPacketReceived, Transport::WTE_ReadBufferEmpty};

TEST_F(KALOWebcamTransportTest, AHeaderInTwoReadsIsDeliveredOnceWhole)
{
    open(Transport::StreamSession);
    // 5 of the 13 header bytes: too few for a record, so the transport must keep them for the next
    // read.
    feed(ping.substr(0, 5));
    EXPECT_EQ(codes(), std::vector<std::string>{Transport::WTE_ReadBufferEmpty});
    log->clear();
    feed(ping.substr(5));
    EXPECT_EQ(codes(), controlThenDrained);
    ASSERT_EQ(controls().size(), 1u);
    EXPECT_EQ(controls()[0]->code, WCC_Ping);
    EXPECT_EQ(controls()[0]->value, 1);
    EXPECT_FALSE(controls()[0]->payload);
}

TEST_F(KALOWebcamTransportTest, APayloadInPiecesIsDeliveredOnceWithExactlyItsBytes)
{
    open(Transport::StreamSession);
    std::string frame;
    for (int i = 0; i < 1000; ++i)
        frame += static_cast<char>(i * 7);
    feed(header(WCC_ImageData, 3, 1000));
    // Feeds bytes 0 to 899 in three pieces after the header; the last 100 follow after the check
    // that nothing has been delivered.
    for (size_t at = 0; at < 900; at += 300)
        feed(frame.substr(at, 300));
    EXPECT_TRUE(controls().empty());
    feed(frame.substr(900));
    ASSERT_EQ(controls().size(), 1u);
    EXPECT_EQ(controls()[0]->length, 1000);
    EXPECT_EQ(payloadOf(controls()[0]), frame);
}

TEST_F(KALOWebcamTransportTest, RecordsInOneReadAreDeliveredInOrderInOnePass)
{
    open(Transport::StreamSession);
    // 13 + 16 + 13 bytes arrive together. The single drained event at the end shows that the pass
    // went on through all three records.
    feed(header(WCC_ViewerCount, 2, 0) + header(WCC_AddViewer, 0, 3) + "bob" + ping);
    EXPECT_EQ(codes(), (std::vector<std::string>{Transport::WTE_ControlPacketReceived, Transport::WTE_ControlPacketReceived,
                                                      Transport::WTE_ControlPacketReceived, Transport::WTE_ReadBufferEmpty}));
    auto const records = controls();
    EXPECT_EQ(records[0]->code, WCC_ViewerCount);
    EXPECT_EQ(payloadOf(records[1]), "bob");
    EXPECT_EQ(records[2]->code, WCC_Ping);
}

TEST_F(KALOWebcamTransportTest, ARecordStartedInOneReadIsFinishedByTheNext)
{
    open(Transport::StreamSession);
    std::string const frame = header(WCC_ImageData, 7, 4) + "jpeg";
    // The ping is complete, but just 5 of the next record's 17 bytes are there. They must survive
    // the delivery of the ping.
    feed(ping + frame.substr(0, 5));
    EXPECT_EQ(codes(), controlThenDrained);
    log->clear();
    feed(frame.substr(5));
    EXPECT_EQ(codes(), controlThenDrained);
    ASSERT_EQ(controls().size(), 1u);
    EXPECT_EQ(controls()[0]->value, 7);
    EXPECT_EQ(payloadOf(controls()[0]), "jpeg");
}

TEST_F(KALOWebcamTransportTest, ALengthOfAtMost59999BytesIsCollected)
{
    open(Transport::StreamSession);
    std::string const frame(59999, 'f');
    // Sent without feed(): so many bytes may take several reads, and the first drained event would
    // come too early.
    ASSERT_TRUE(loopback::sendAll(peer, header(WCC_ImageData, 0, 59999) + frame));
    ASSERT_TRUE(pumpUntil([&] { return controls().size() == 1; }));
    EXPECT_EQ(payloadOf(controls()[0]), frame);
    EXPECT_FALSE(log->has(Transport::WTE_Disconnect));
}

TEST_F(KALOWebcamTransportTest, ABadHeaderEndsTheSessionWithReason4)
{
    struct Case {
        char const* name;
        Transport::WebcamSessionType session;
        std::string bytes;
    };
    // The first four rows spoil one header field each. The last sends a valid ping where a
    // broadcaster stream expects its acknowledgement, so the same bytes are good or bad depending
    // on the session.
    std::vector<Case> const cases = {
        {"length 60000", Transport::StreamSession, header(WCC_ImageData, 0, 60000)},
        {"length -1", Transport::StreamSession, header(WCC_ImageData, 0, -1)},
        {"size 14", Transport::StreamSession, header(WCC_Ping, 1, 0, 14)},
        {"type 4", Transport::StreamSession, header(WCC_Ping, 1, 0, 13, 4)},
        {"a control record for the acknowledgement", Transport::BroadcasterStreamSession, ping},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.session);
        feedToTheEnd(c.bytes);
        EXPECT_EQ(disconnectReason(), Transport::s_badRecord);
        EXPECT_TRUE(controls().empty());
        EXPECT_FALSE(log->has(Transport::WTE_BroadcastAckReceived));
        EXPECT_TRUE(peerSeesTheEnd());
        ::close(peer);
        peer = -1;
    }
}

TEST_F(KALOWebcamTransportTest, ABroadcasterStreamOpensWithItsAcknowledgement)
{
    // The lengths are given because the texts contain zeros. The second has status 3, which does
    // not end the session but is passed on with the event.
    for (std::string const& ack : {std::string("\x04\x00\x00\x00", 4), std::string("\x04\x03\x00\x00", 4)}) {
        open(Transport::BroadcasterStreamSession);
        feed(ack + ping);
        EXPECT_EQ(codes(), (std::vector<std::string>{Transport::WTE_BroadcastAckReceived,
                                                          Transport::WTE_ControlPacketReceived, Transport::WTE_ReadBufferEmpty}));
        auto const received = log->events()[0].payload.dynamicCast<KALOWebcamSizeStruct>();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->GetSize(), 4);
        EXPECT_EQ(received->status, static_cast<std::uint8_t>(ack[1]));
        EXPECT_EQ(controls()[0]->code, WCC_Ping);
        transport->EndSession();
        ::close(peer);
        peer = -1;
    }
}

TEST_F(KALOWebcamTransportTest, AConfigurationSessionDeliversOneRecordAndDiscardsTheRest)
{
    struct Case {
        Transport::WebcamSessionType session;
        int size;
    };
    // A viewer's record has 23 bytes and a broadcaster's 83; the first byte of the record repeats
    // that size.
    for (auto const c : {Case{Transport::ViewerConfigSession, 23}, Case{Transport::BroadcasterConfigSession, 83}}) {
        SCOPED_TRACE(c.size);
        open(c.session);
        std::string config(static_cast<size_t>(c.size), '\0');
        config[0] = static_cast<char>(c.size);
        config[1] = 9;
        // Copies 8 characters without a terminator; the zeros already in the string end the host
        // text.
        std::memcpy(&config[4], "10.1.2.3", 8);
        feed(config.substr(0, 10));
        EXPECT_FALSE(log->has(Transport::WTE_ConfigPacketReceived));
        // The pings behind the record are valid elsewhere, but a configuration session has
        // delivered its one record and drops them without an event.
        feed(config.substr(10) + ping + ping);
        feed(ping);
        EXPECT_EQ(codes(), (std::vector<std::string>{Transport::WTE_ReadBufferEmpty, Transport::WTE_ConfigPacketReceived,
                                                      Transport::WTE_ReadBufferEmpty}));
        auto const record = log->events()[1].payload.dynamicCast<KALOWebcamClientConfig>();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetSize(), c.size);
        EXPECT_EQ(record->status, 9);
        EXPECT_EQ(record->hostText()->utf8View(), "10.1.2.3");
        EXPECT_FALSE(transport->clientConfigMessage());
        transport->EndSession();
        ::close(peer);
        peer = -1;
    }
}

// A peer that sends a viewer configuration record and then never stops sending, until told to.
class FloodingConnection : public KaloMemoryConnection {
public:
    long long handedOut = 0;
    bool flooding = true;

private:
    // Fills whatever buffer it is given with zeros, and returns 0 when nothing is left to read.
    // The very first byte is 23, the size of a viewer record, so the first 23 bytes form the
    // record and the rest is surplus. The bound is 64 MiB.
    int produce(char* buffer, int length) override
    {
        // Bounded, so that a loop that keeps reading ends the test rather than hanging it.
        if (!flooding || handedOut > (64 << 20))
            return 0;
        std::memset(buffer, 0, static_cast<size_t>(length));
        if (handedOut == 0)
            buffer[0] = 23;
        handedOut += length;
        return length;
    }
};

TEST_F(KALOWebcamTransportTest, AFloodAfterTheConfigurationRecordDoesNotHoldTheReadEvent)
{
    NyxSharedPtr<FloodingConnection> const flood(new FloodingConnection);
    transport = listened(new Transport(flood));
    transport->BeginSession(text("127.0.0.1:5100"), Transport::ViewerConfigSession);
    transport->DoReadEvent();
    // One read event may take a block with the record in it and then a limited amount of surplus.
    // Without that limit a fast sender would keep the event from returning.
    EXPECT_LE(flood->handedOut, KALOReadAhead::s_blockSize + Transport::s_discardPerEvent);
    ASSERT_TRUE(log->waitFor(Transport::WTE_ConfigPacketReceived));
    EXPECT_FALSE(log->has(Transport::WTE_ReadBufferEmpty)) << "the connection still had bytes";

    flood->flooding = false;
    // With the flood over, the next event finds the connection empty and reports so; the record
    // must not be delivered again.
    transport->DoReadEvent();
    ASSERT_TRUE(log->waitFor(Transport::WTE_ReadBufferEmpty));
    EXPECT_EQ(log->count(Transport::WTE_ConfigPacketReceived), 1u);
}

TEST_F(KALOWebcamTransportTest, ThePeerClosingMidRecordDisconnectsWithReason0)
{
    open(Transport::StreamSession);
    // 100 bytes are announced and 4 sent, so the unfinished record is dropped when the peer
    // closes.
    feed(header(WCC_ImageData, 0, 100) + "half");
    ::shutdown(peer, SHUT_WR);
    ASSERT_TRUE(log->waitFor(Transport::WTE_Disconnect));
    EXPECT_EQ(disconnectReason(), 0u);
    EXPECT_TRUE(controls().empty());
}

TEST_F(KALOWebcamTransportTest, SendsRequestsTextsAndRecordsAsTheirBytes)
{
    open(Transport::StreamSession);
    EXPECT_TRUE(transport->SendCommand(text(Transport::s_szRequestImages), Transport::s_requestLength));
    EXPECT_TRUE(transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamFixedLength), text("")));
    // The length is taken from the text and not from the 77 given: "u=jos\xC3\xA9" is 7 bytes in
    // UTF-8, though 6 characters, and the header ends in 07.
    EXPECT_TRUE(transport->SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamFixedLength(77)), text("u=jos\xC3\xA9")));
    // The length 1 is also replaced, by the payload's 4 bytes. The ping after it claims 9 without
    // a payload and goes out with 0.
    NyxSharedPtr<KALOWebcamCtrlData> frame(new KALOWebcamCtrlData(WCC_ImageData, 0, 5, 1));
    frame->payload = NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource("jpeg", 4));
    EXPECT_TRUE(transport->SendControlData(frame));
    EXPECT_TRUE(transport->SendControlData(NyxSharedPtr<KALOWebcamCtrlData>(new KALOWebcamCtrlData(WCC_Ping, 0, 0, 9))));

    std::string const expected = std::string("<REQIMG>") + std::string("\x08\x00\x01\x00\x00\x00\x00\x00", 8) +
                                 std::string("\x08\x00\x01\x00\x00\x00\x00\x07", 8) + "u=jos\xC3\xA9" +
                                 header(WCC_ImageData, 5, 4) + "jpeg" + header(WCC_Ping, 0, 0);
    EXPECT_EQ(loopback::readExactly(peer, expected.size()), expected);
}

TEST_F(KALOWebcamTransportTest, RefusesAPayloadNoReceiverWouldTake)
{
    open(Transport::StreamSession);
    NyxSharedPtr<KALOWebcamCtrlData> frame(new KALOWebcamCtrlData(WCC_ImageData, 0, 0, 0));
    std::string const tooLong(60000, 'x');
    frame->payload = NyxSharedPtr<NyxBufferDataSource>(new NyxBufferDataSource(tooLong.data(), 60000));
    EXPECT_FALSE(transport->SendControlData(frame));
    // Sent after the refusal: if even part of the refused header had been written, the first three
    // bytes at the peer would not be "end".
    EXPECT_TRUE(transport->SendCommand(text("end"), 3));
    EXPECT_EQ(loopback::readExactly(peer, 3), "end") << "nothing of the refused record was written";
}

TEST_F(KALOWebcamTransportTest, WritesNothingWithoutAConnection)
{
    // No session is begun, so each kind of send has to report false instead of queueing its bytes.
    Transport idle{NyxSharedPtr<NyxNetworkConnection>(new NyxTCPConnection)};
    EXPECT_FALSE(idle.SendCommand(text("<SNDIMG>"), 8));
    EXPECT_FALSE(idle.SendMessage(NyxSharedPtr<KALOWebcamFixedLength>(new KALOWebcamFixedLength), text("f=1")));
    EXPECT_FALSE(idle.SendControlData(NyxSharedPtr<KALOWebcamCtrlData>(new KALOWebcamCtrlData)));
}

}  // namespace
