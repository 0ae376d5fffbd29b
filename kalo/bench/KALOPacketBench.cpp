// Encoding and decoding of KALO packets beside a plain memcpy of the same bytes (the physical
// limit), and a raw-TCP round trip through the transport and the loopback service's echo in turn
// with two plain blocking sockets doing the same exchange.
#include "kalo/Core/KALORawPacketBuilder.h"
#include "kalo/bench/KaloBenchSupport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

using kalo_bench::instantMessage;
using kalo_bench::text;

// A buddy list of about 9 KB: one list of 140 buddy records.
NyxSharedPtr<KALOMessage> buddyList()
{
    // One fixed record layout is repeated 140 times between a list start and a list end, so this
    // message is almost all field handling with short texts.
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = SVC_BUDDY_LIST;
    message->appendField(KALO_FLD_START_OF_LIST, text("319"));
    for (int i = 0; i < 140; ++i) {
        message->appendField(KALO_FLD_START_OF_RECORD, text("319"));
        // Counting from 1000 to 1139 keeps the number at four digits. The status is one digit and
        // the session id seven, so the field texts have the same lengths in each record and the
        // message size does not vary with i.
        message->appendField(KALO_FLD_BUDDY, text("buddy_number_" + std::to_string(1000 + i)));
        message->appendField(KALO_FLD_AWAY_STATUS, text(std::to_string(i % 10)));
        message->appendField(KALO_FLD_SESSION_ID, text(std::to_string(1234567 + i)));
        message->appendField(KALO_FLD_FLAG, text("1"));
        message->appendField(KALO_FLD_END_OF_RECORD, text("319"));
    }
    message->appendField(KALO_FLD_END_OF_LIST, text("319"));
    return message;
}

// Encodes the message once and copies the bytes out, so that they outlive the packet buffer. The
// benchmarks below call it before their timed loops, for their input or to learn the size.
std::string wire(KALOMessage const& message)
{
    // makePacket needs this out-parameter, but the length returned here comes from the packet
    // itself.
    std::uint32_t measured = 0;
    NyxSharedPtr<NyxBuffer<char>> packet = KALORawPacketBuilder::makePacket(message, KALO_NetworkOrder, measured);
    return std::string(packet->data(), packet->length());
}

void encode(benchmark::State& state, NyxSharedPtr<KALOMessage> message)
{
    // Encoding once ahead of the loop gives the packet size without adding to the timing.
    std::size_t const size = wire(*message).size();
    for (auto _ : state) {
        std::uint32_t measured = 0;
        // The returned buffer is dropped at the end of the statement, so releasing this reference
        // is timed together with building the packet.
        benchmark::DoNotOptimize(KALORawPacketBuilder::makePacket(*message, KALO_NetworkOrder, measured));
    }
    // Both factors are widened to 64 bits before multiplying: a million iterations of a 9,000-byte
    // packet make 9,000,000,000 bytes, which does not fit in 32 bits.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.counters["bytes"] = double(size);
}

void decode(benchmark::State& state, NyxSharedPtr<KALOMessage> message)
{
    std::string const bytes = wire(*message);
    for (auto _ : state) {
        // The header has to be read first, because its length field tells setFromData how many
        // bytes to take after the first SIZE bytes.
        KALOMessageHeader const header = KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(bytes.data()));
        // A new message for each iteration keeps fields of the previous decode from piling up;
        // making and destroying it is part of the measured cost.
        KALOMessage decoded;
        decoded.setFromData(header, bytes.data() + KALOMessageHeader::SIZE, {}, header.length);
        benchmark::DoNotOptimize(decoded.fieldCount());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void copy(benchmark::State& state, NyxSharedPtr<KALOMessage> message)
{
    std::string const bytes = wire(*message);
    // Allocated at full size ahead of the loop, so that memcpy has room and no allocation is
    // timed.
    std::string target(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        // Exposing the pointer and then clobbering memory makes the compiler treat the copied
        // bytes as read; otherwise it could drop the memcpy.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// The macro places the message expression inside the function it registers, so the message is
// built anew for each run, before that run's timed loop starts.
BENCHMARK_CAPTURE(encode, InstantMessage, instantMessage());
BENCHMARK_CAPTURE(decode, InstantMessage, instantMessage());
BENCHMARK_CAPTURE(copy, InstantMessage, instantMessage());
BENCHMARK_CAPTURE(encode, BuddyList9K, buddyList());
BENCHMARK_CAPTURE(decode, BuddyList9K, buddyList());
BENCHMARK_CAPTURE(copy, BuddyList9K, buddyList());

// ---- round trips ----

char const* const s_roundTripPair = "raw TCP round trip: transport vs blocking sockets";

// Two plain blocking sockets: one packet written, the echo thread reads it and writes it back.
class BlockingSocketsRoundTrip {
public:
    // The listener must exist before the thread that accepts on it and before the client connects
    // to its address. The thread starts in the body, when the packet it reads is already built.
    BlockingSocketsRoundTrip()
    {
        sockaddr_in address;
        m_listener = kalo_bench::loopbackListener(address);
        m_echo = std::thread([this] { echo(); });
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Without TCP_NODELAY on both ends, small writes could be held back while earlier data is
        // unacknowledged, and the figure would show that delay.
        int const on = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~BlockingSocketsRoundTrip()
    {
        ::close(m_client);
        // Closing the client first makes the echo thread's read return 0, which ends its loop;
        // joining before that close would wait forever.
        m_echo.join();
        ::close(m_listener);
    }
    // False when the echo did not come back whole.
    bool once()
    {
        ::send(m_client, m_packet.data(), m_packet.size(), MSG_NOSIGNAL);
        return readWhole(m_client);
    }

private:
    // TCP may deliver the echo in pieces, so reading goes on until the buffer is full: 60 bytes
    // and then 40 of a 100-byte packet move got from 0 to 60 to 100. End of stream and errors both
    // give false.
    bool readWhole(int socket)
    {
        for (std::size_t got = 0; got < m_buffer.size();) {
            ssize_t const n = ::read(socket, m_buffer.data() + got, m_buffer.size() - got);
            if (n <= 0)
                return false;
            got += std::size_t(n);
        }
        return true;
    }
    void echo()
    {
        int const peer = ::accept(m_listener, nullptr, nullptr);
        int const on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The thread has its own buffer, since m_buffer belongs to the client side; m_packet is
        // shared but const.
        std::string buffer(m_packet.size(), '\0');
        for (;;) {
            for (std::size_t got = 0; got < buffer.size();) {
                ssize_t const n = ::read(peer, buffer.data() + got, buffer.size() - got);
                if (n <= 0) {
                    ::close(peer);
                    return;
                }
                got += std::size_t(n);
            }
            ::send(peer, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        }
    }

    // Must stay declared ahead of m_buffer, whose initializer takes its size from this packet.
    std::string const m_packet = wire(*instantMessage());
    std::string m_buffer = std::string(m_packet.size(), '\0');
    int m_listener = -1;
    int m_client = -1;
    std::thread m_echo;
};

// The transport's round trip as ours, two blocking sockets as the peer, in turn.
void rawTransportRoundTrip(benchmark::State& state)
{
    kalo_bench::TransportRoundTrip transport;
    BlockingSocketsRoundTrip sockets;
    bool ok = transport.connected();
    // Once ok turns false, the && skips every later exchange on both sides, and the failure is
    // reported after the turns are over.
    benchpairs::takeTurns(state, s_roundTripPair, "messages/s", 1, [&] { ok = ok && transport.once(); },
                          [&] { ok = ok && sockets.once(); });
    if (!ok)
        state.SkipWithError("no echo");
}

BENCHMARK(rawTransportRoundTrip)->UseRealTime();

}  // namespace
