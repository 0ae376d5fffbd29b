// A 256 MiB file moved over loopback by GetFile from another data transfer's embedded file
// server (file to file, page cache warm), beside socat copying the same file from file to file
// over a loopback TCP connection.
#include "http/bench/BenchSupport.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/FileTransfer/KALODataXfer.h"
#include "kalo/Service/KALOService.h"
#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;
// Both sides record under this one text, which ties their rates together as a pair.
char const* const s_pair = "256 MiB file over loopback, file to file (socat as peer)";
long long const s_size = 256LL << 20;

struct File {
    peer_test::TempDir dir;
    File()
    {
        std::ofstream out(dir.file("in.bin"), std::ios::binary);
        std::vector<char> block(1 << 20, 'd');
        // Writes 256 blocks of 1 MiB. The size has to stay a multiple of the block, since the last
        // block is written whole; the stream closes with the constructor, before a transfer reads
        // the file.
        for (long long written = 0; written < s_size; written += static_cast<long long>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // The input is written once, on the first call, and serves both benchmarks; they call this
    // before their clocks start.
    static File& shared()
    {
        static File file;
        return file;
    }
};

class Done : public KALODataXferObserver {
public:
    // Both flags stay set once raised, whatever is reported later, so each transfer begins by
    // assigning a fresh object over this one.
    bool completed = false, failed = false;
    void OnDataTransferred(unsigned int, int status, unsigned int, unsigned int, NyxSharedPtr<NyxString>) override
    {
        completed = completed || status == KALODataXfer::XferCompleted;
    }
    void OnDataTransferError(unsigned int, int) override { failed = true; }
};

// Dispatches this thread's run loop until the condition holds or 60 seconds have passed. The
// condition is tested once more on return, so a transfer that finishes in the last dispatch still
// counts.
template <class Condition>
bool pumpUntil(Condition condition)
{
    auto loop = HostRunLoop::current();
    auto const deadline = Clock::now() + std::chrono::seconds(60);
    while (!condition() && Clock::now() < deadline) {
        // Waits at most 1 ms for the loop's descriptor and then dispatches even without a signal,
        // so the deadline and the condition are looked at regularly.
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 1);
        loop->dispatch();
    }
    return condition();
}

void record(benchmark::State& state, benchpairs::Side side, double seconds)
{
    // Bytes become MiB before the division: 256 MiB in 0.5 seconds is 512 MiB/s. The counter keeps
    // the last iteration's rate, while the pair record receives each one.
    double const rate = static_cast<double>(s_size) / (1 << 20) / seconds;
    state.counters["MiB/s"] = rate;
    benchpairs::record(s_pair, side, rate, "MiB/s", 1);
}

void ours(benchmark::State& state)
{
    http_bench::startFoundation();
    File& file = File::shared();
    NyxSharedPtr<KALOConfigurationDatabaseUniversal> const configuration(new KALOConfigurationDatabaseUniversal);
    configuration->setFileSharingPorts({0});
    NyxSharedPtr<KALOService> const service(new KALOService(configuration));
    NyxSharedPtr<KALODataXfer> const server(new KALODataXfer), client(new KALODataXfer);
    NyxSharedPtr<Done> const done(new Done);
    server->Initialize(NyxWeakPtr<KALOService>(service.get()));
    client->Initialize(NyxWeakPtr<KALOService>(service.get()));
    // Only the receiving end has an observer, so completion is what the client reports, not the
    // sender.
    client->SetObserver(NyxWeakPtr<KALODataXferObserver>(done.get()));
    NyxSharedPtr<KALOIdentity> const alice = KALOIdentity::make("alice"), bob = KALOIdentity::make("bob");
    auto const text = [](std::string const& s) { return NyxString::make(s.c_str()); };
    for (auto _ : state) {
        NyxSharedPtr<NyxFileDataSource> const source(new NyxFileDataSource(text(file.dir.file("in.bin"))));
        NyxSharedPtr<NyxFileDataSource> const target(new NyxFileDataSource(text(file.dir.file("out.bin"))));
        target->SetSize(s_size);
        KALODataXfer::DATAXFER_TYPE type = KALODataXfer::XferDirectDownload;
        NyxSharedPtr<NyxString> url, none;
        unsigned int shared = 0, fetched = 0;
        NyxError error;
        *done = Done();
        auto const start = Clock::now();
        // SendFile has to come first: it fills in the url that GetFile fetches from, and the
        // channel number needed for closing.
        server->SendFile(alice, bob, type, text(file.dir.file("in.bin")), text(""), source, url, shared, text("s"), error);
        client->GetFile(bob, alice, type, url, text(file.dir.file("out.bin")), target, none, fetched, text("s"), error);
        // An error from the calls ends the run without pumping. The pump also stops on a failed
        // transfer, hence the last test, which tells failure from completion.
        if (error != NyxError() || !pumpUntil([&] { return done->completed || done->failed; }) || done->failed)
            return state.SkipWithError("the transfer failed");
        record(state, benchpairs::Side::Ours, std::chrono::duration<double>(Clock::now() - start).count());
        // Closing comes after the rate is recorded and so is not timed. Each channel number goes
        // back to the object that gave it out.
        server->CloseChannel(shared);
        client->CloseChannel(fetched);
    }
}

void peer(benchmark::State& state)
{
    std::string const socat = peer_test::findProgram("socat");
    if (socat.empty())
        return state.SkipWithError("socat is missing");
    File& file = File::shared();
    for (auto _ : state) {
        std::string const port = std::to_string(peer_test::freeLoopbackPort());
        peer_test::PeerProcess receiver;
        // The clock starts before the receiver is launched, so the time includes starting both
        // socat processes.
        auto const start = Clock::now();
        receiver.start({socat, "-u", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "CREATE:" + file.dir.file("peer.bin")});
        // The receiver may not be listening yet, so the sender retries every 5 ms, up to 200 times
        // or about one second. Its exit alone is not enough: the receiver must also end, having
        // written what it received.
        if (peer_test::runToEnd({socat, "-u", "OPEN:" + file.dir.file("in.bin"),
                                 "TCP:127.0.0.1:" + port + ",retry=200,interval=0.005"}) != 0 ||
            receiver.wait(std::chrono::seconds(60)) != 0)
            return state.SkipWithError("socat failed");
        record(state, benchpairs::Side::Peer, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Three transfers are run per side. Real time is used because socat works in other processes,
// whose processor time would not show up in this one's.
BENCHMARK(ours)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(peer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
