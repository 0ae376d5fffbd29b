// Encoding and decoding of KALO packets beside a plain memcpy of the same bytes (the physical
// limit), and a raw-TCP round trip through the transport and the loopback service's echo beside
// two plain blocking sockets doing the same exchange.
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
    NyxSharedPtr<KALOMessage> message(new KALOMessage);
    message->header.service = SVC_BUDDY_LIST;
    message->appendField(KALO_FLD_START_OF_LIST, text("319"));
    for (int i = 0; i < 140; ++i) {
        message->appendField(KALO_FLD_START_OF_RECORD, text("319"));
        message->appendField(KALO_FLD_BUDDY, text("buddy_number_" + std::to_string(1000 + i)));
        message->appendField(KALO_FLD_AWAY_STATUS, text(std::to_string(i % 10)));
        message->appendField(KALO_FLD_SESSION_ID, text(std::to_string(1234567 + i)));
        message->appendField(KALO_FLD_FLAG, text("1"));
        message->appendField(KALO_FLD_END_OF_RECORD, text("319"));
    }
    message->appendField(KALO_FLD_END_OF_LIST, text("319"));
    return message;
}

std::string wire(KALOMessage const& message)
{
    std::uint32_t measured = 0;
    NyxSharedPtr<NyxBuffer<char>> packet = KALORawPacketBuilder::makePacket(message, KALO_NetworkOrder, measured);
    return std::string(packet->data(), packet->length());
}

void encode(benchmark::State& state, NyxSharedPtr<KALOMessage> message)
{
    std::size_t const size = wire(*message).size();
    for (auto _ : state) {
        std::uint32_t measured = 0;
        benchmark::DoNotOptimize(KALORawPacketBuilder::makePacket(*message, KALO_NetworkOrder, measured));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    state.counters["bytes"] = double(size);
}

void decode(benchmark::State& state, NyxSharedPtr<KALOMessage> message)
{
    std::string const bytes = wire(*message);
    for (auto _ : state) {
        KALOMessageHeader const header = KALOMessageHeader::readWire(reinterpret_cast<unsigned char const*>(bytes.data()));
        KALOMessage decoded;
        decoded.setFromData(header, bytes.data() + KALOMessageHeader::SIZE, {}, header.length);
        benchmark::DoNotOptimize(decoded.fieldCount());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void copy(benchmark::State& state, NyxSharedPtr<KALOMessage> message)
{
    std::string const bytes = wire(*message);
    std::string target(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

BENCHMARK_CAPTURE(encode, InstantMessage, instantMessage());
BENCHMARK_CAPTURE(decode, InstantMessage, instantMessage());
BENCHMARK_CAPTURE(copy, InstantMessage, instantMessage());
BENCHMARK_CAPTURE(encode, BuddyList9K, buddyList());
BENCHMARK_CAPTURE(decode, BuddyList9K, buddyList());
BENCHMARK_CAPTURE(copy, BuddyList9K, buddyList());

// ---- round trips ----

char const* const s_roundTripPair = "raw TCP round trip: transport vs blocking sockets";

void blockingSocketsRoundTrip(benchmark::State& state)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::string const packet = wire(*instantMessage());

    // The echo side: read one packet, write it back.
    std::thread echo([&] {
        int const peer = ::accept(listener, nullptr, nullptr);
        int const on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string buffer(packet.size(), '\0');
        for (;;) {
            std::size_t got = 0;
            while (got < buffer.size()) {
                ssize_t const n = ::read(peer, buffer.data() + got, buffer.size() - got);
                if (n <= 0) {
                    ::close(peer);
                    return;
                }
                got += std::size_t(n);
            }
            ::send(peer, buffer.data(), buffer.size(), MSG_NOSIGNAL);
        }
    });
    int const client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int const on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string buffer(packet.size(), '\0');
    benchpairs::Timed timed(state, s_roundTripPair, benchpairs::Side::Peer, "messages/s");
    for (auto _ : state) {
        ::send(client, packet.data(), packet.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        while (got < buffer.size()) {
            ssize_t const n = ::read(client, buffer.data() + got, buffer.size() - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
    }
    timed.finish();
    state.counters["messages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    ::close(client);
    echo.join();
    ::close(listener);
}

// The transport's round trip as ours, two blocking sockets as the peer.
void rawTransportRoundTrip(benchmark::State& state)
{
    kalo_bench::transportRoundTrip(state, {{s_roundTripPair, benchpairs::Side::Ours}});
}

BENCHMARK(rawTransportRoundTrip)->UseRealTime();
BENCHMARK(blockingSocketsRoundTrip)->UseRealTime();

}  // namespace
