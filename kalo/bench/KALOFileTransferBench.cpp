// A 256 MiB file offered by one signed-in client to another through the loopback service, timed
// from the invitation to both sides' completion: through the test relay server over HTTPS beside
// curl uploading the same file to that relay and a second curl downloading it, and directly over
// a validated peer link (the sender's file server serving, type 1) beside socat copying the file
// over loopback. And the longest main-thread stall, the longest pass of the loop, in which no
// window could have been drawn nor a click handled: while an 800 MB file comes in through the
// relay and over a peer link to the receiver's file server (type 2), both clients on the one
// thread so that a stall of either side counts; and while the file server serves a 1.6 GB file to
// a receiver in another process (curl) that takes it as fast as it is sent.
#include "kalo/FileTransfer/KALOFileTransferService.h"
#include "kalo/Modules/FileTransfer/KALOFileTransferModule.h"
#include "nyx/Common/NyxFoundationLib.h"
#include "nyx/Events/NyxApplication.h"
#include "nyx/Network/NyxNetUtil.h"
#include "platform/NyxSSL/NyxSSLLib.h"
#include "platform/hostrunloop/HostRunLoop.h"
#include "testing/BenchPairs.h"
#include "testing/LoginService.h"
#include "testing/LoopbackPeer.h"
#include "testing/kalo/KaloFileRelay.h"
#include "testing/kalo/KaloRelay.h"
#include "testing/kalo/KaloTestClient.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
char const* const s_relayPair = "256 MiB file from invitation to completion through the relay (curl up and down as peer)";
char const* const s_directPair = "256 MiB file from invitation to completion over a peer link, type 1 (socat as peer)";
long long const s_size = 256LL << 20;
long long const s_bigSize = 800LL * 1000 * 1000;
long long const s_servedSize = 1600LL * 1000 * 1000;
// The longest pass of the loop since it was last cleared.
Clock::duration g_longestPass{};

template <class Condition>
bool pumpUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(120))
{
    auto loop = HostRunLoop::current();
    auto const deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        pollfd wake = {loop->fileDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, 1);
        auto const passStart = Clock::now();
        loop->dispatch();
        g_longestPass = std::max(g_longestPass, Clock::now() - passStart);
    }
    return true;
}

// Counts what the module reports: invitations (keeping the last id), completions and failures.
class Progress : public KALOFileTransferObserver {
public:
    NyxSharedPtr<NyxString> invitation;
    int completed = 0;
    int failed = 0;
    void onReceiveFTInvitation(NyxSharedPtr<NyxString> session, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>,
                               FileSizes const&, NyxSharedPtr<NyxString const>) override
    {
        invitation = session;
    }
    void onFTStateChange(NyxSharedPtr<NyxString>, NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOIdentity>,
                         OrvFTSessionState state) override
    {
        failed += state != FTSession_Accepted;
    }
    void onFTReceiveFile(NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString>, unsigned int) override {}
    void onFTSendFile(NyxSharedPtr<NyxString>, unsigned int, NyxSharedPtr<NyxString>) override {}
    void onFileTransferProgressUpdate(NyxSharedPtr<NyxString>, unsigned int, int status, unsigned int, unsigned int) override
    {
        completed += status == 5;
        failed += status == 3 || status == 4;
    }
};

struct Side {
    std::unique_ptr<kalo_test::KaloTestClient> client;
    NyxSharedPtr<KALOFileTransferModule> ft{new KALOFileTransferModule};
    NyxSharedPtr<Progress> progress{new Progress};
};

// The relay with the test authority's certificate, the service, and two pairs of clients: one
// pair linked directly, one without peer links.
struct Setup {
    peer_test::TempDir dir;
    peer_test::LoginCertificates certificates;
    kalo_test::KaloFileRelay fileRelay;
    std::shared_ptr<kalo_test::KaloRelay> relay = std::make_shared<kalo_test::KaloRelay>();
    kalo_test::KaloLoopbackServer server;
    Side linkedFrom, linkedTo, relayedFrom, relayedTo;
    std::string problem;

    Setup()
    {
        NyxFoundationLib::nyxInit();
        NyxApplication::proxyRun(HostRunLoop::current().get());
        NyxSSLLib::nyxInit();
        problem = certificates.makeTrusted(dir);
        fileRelay.expectedCookie = "T=tee; O=orv";
        if (problem.empty() && !fileRelay.start(certificates.valid, certificates.key))
            problem = "the relay did not start";
        NyxError error;
        if (problem.empty() && !NyxNetUtil::getLocalIP4Addresses(0, error))
            problem = "no IPv4 address other than loopback for the file servers";
        if (!problem.empty())
            return;
        std::ofstream out(dir.file("in.bin"), std::ios::binary);
        std::vector<char> block(1 << 20, 'f');
        for (long long written = 0; written < s_size; written += static_cast<long long>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        // Sparse: made at once, read as fast as memory.
        for (auto [name, size] : {std::pair{"big.bin", s_bigSize}, std::pair{"served.bin", s_servedSize}}) {
            std::ofstream(dir.file(name), std::ios::binary).close();
            std::filesystem::resize_file(dir.file(name), static_cast<std::uintmax_t>(size));
        }
        relay->addBuddy("alice", "Friends", "bob");
        relay->addBuddy("bob", "Friends", "alice");
        server.setService(relay);
        if (!server.start()) {
            problem = "the service did not start";
            return;
        }
        struct Join {
            Side* side;
            char const* name;
            bool links;
        };
        for (Join const& j : {Join{&linkedFrom, "alice", true}, Join{&linkedTo, "bob", true},
                              Join{&relayedFrom, "carol", false}, Join{&relayedTo, "dave", false}}) {
            j.side->client = std::make_unique<kalo_test::KaloTestClient>(j.name, server.port());
            j.side->client->configuration->setFileSharingPorts({0});
            j.side->client->configuration->setFileSharingRelayServer(
                NyxString::make(("localhost:" + std::to_string(fileRelay.port)).c_str()));
            j.side->ft->addObserver(NyxWeakPtr<KALOFileTransferObserver>(j.side->progress.get()));
            j.side->client->service->registerModule(j.side->ft);
            if (j.links)
                j.side->client->enablePeerLinks();
            j.side->client->signIn();
            std::filesystem::create_directories(dir.file(j.name));
        }
        auto* alice = linkedFrom.client.get();
        auto* bob = linkedTo.client.get();
        // alice hears of bob in her first list when he signed in before her, else when he does.
        auto const bobOnline = [&] {
            return alice->recorder->has("initial [bob online 0]") || alice->recorder->has("signed in [bob online 0]");
        };
        if (!pumpUntil([&] {
                return alice->signedIn() && bob->signedIn() && relayedFrom.client->signedIn() &&
                       relayedTo.client->signedIn() && bobOnline();
            })) {
            problem = "the clients did not sign in:";
            for (auto [side, name] : {std::pair{&linkedFrom, "alice"}, std::pair{&linkedTo, "bob"},
                                      std::pair{&relayedFrom, "carol"}, std::pair{&relayedTo, "dave"}})
                problem += std::string(" ") + name + (side->client->signedIn() ? " in," : " out,");
            if (!bobOnline())
                problem += " alice never saw bob online";
            return;
        }
        alice->configuration->setP2PConnectionPort(static_cast<short>(bob->p2p->listeningPort()));
        bob->configuration->setP2PConnectionPort(static_cast<short>(alice->p2p->listeningPort()));
        alice->sendIM("bob", "hello");
        if (!pumpUntil([&] {
                return alice->p2p->getConnectionType(bob->identity) != 0 && bob->p2p->getConnectionType(alice->identity) != 0;
            }))
            problem = "the peer link did not come up";
        // The side whose peer opened the link serves its file (type 1).
        else if (alice->p2p->getConnectionType(bob->identity) != 2)
            std::swap(linkedFrom, linkedTo);
    }
    // Ended with the program, so that its files go with it.
    static Setup& shared()
    {
        static Setup setup;
        return setup;
    }

    // One offer from the one side to the other, accepted at once; the seconds from the invitation
    // to both completions, or a negative number when it failed.
    double transfer(Side& from, Side& to, char const* name = "in.bin")
    {
        std::string const folder = dir.file(kalo_test::nameOf(to.client->identity));
        // Each run writes a new file, as the peer's does, and replaces none.
        std::filesystem::remove(folder + "/" + name);
        *from.progress = Progress();
        *to.progress = Progress();
        auto const start = Clock::now();
        NyxSharedPtr<NyxString> const id = from.ft->sendFileTransferInvitation(
            from.client->identity, to.client->identity, {NyxString::make(dir.file(name).c_str())}, nullptr);
        if (!id || !pumpUntil([&] { return to.progress->invitation; }))
            return -1;
        to.ft->sendFileTransferInvitationReply(to.progress->invitation, FTSession_Accepted,
                                               NyxString::make(folder.c_str()), nullptr);
        bool const done = pumpUntil([&] {
            return (from.progress->completed && to.progress->completed) || from.progress->failed || to.progress->failed;
        });
        double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return done && !from.progress->failed && !to.progress->failed ? seconds : -1;
    }
};

void record(benchmark::State& state, char const* pair, benchpairs::Side side, double seconds)
{
    double const rate = static_cast<double>(s_size) / (1 << 20) / seconds;
    state.counters["MiB/s"] = rate;
    benchpairs::record(pair, side, rate, "MiB/s", 1);
}

void ours(benchmark::State& state, bool relayed)
{
    Setup& setup = Setup::shared();
    if (!setup.problem.empty())
        return state.SkipWithError(setup.problem.c_str());
    Side& from = relayed ? setup.relayedFrom : setup.linkedFrom;
    Side& to = relayed ? setup.relayedTo : setup.linkedTo;
    for (auto _ : state) {
        double const seconds = setup.transfer(from, to);
        if (seconds < 0)
            return state.SkipWithError("the transfer failed");
        record(state, relayed ? s_relayPair : s_directPair, benchpairs::Side::Ours, seconds);
    }
}

void oursThroughTheRelay(benchmark::State& state) { ours(state, true); }
void oursDirect(benchmark::State& state) { ours(state, false); }

void reportStall(benchmark::State& state, Clock::duration longest)
{
    state.counters["longest stall ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

// The longest pass while the 800 MB file comes in, in milliseconds.
void stall(benchmark::State& state, Side& from, Side& to)
{
    Setup& setup = Setup::shared();
    if (!setup.problem.empty())
        return state.SkipWithError(setup.problem.c_str());
    Clock::duration longest{};
    for (auto _ : state) {
        g_longestPass = {};
        if (setup.transfer(from, to, "big.bin") < 0)
            return state.SkipWithError("the transfer failed");
        longest = std::max(longest, g_longestPass);
        std::filesystem::remove(setup.dir.file(kalo_test::nameOf(to.client->identity)) + "/big.bin");
    }
    reportStall(state, longest);
}

void stallThroughTheRelay(benchmark::State& state) { stall(state, Setup::shared().relayedFrom, Setup::shared().relayedTo); }
void stallDirectUploaded(benchmark::State& state) { stall(state, Setup::shared().linkedTo, Setup::shared().linkedFrom); }

// The longest pass while a file server, as a sender's data-transfer layer runs it, serves the
// 1.6 GB file to curl; and the rate of the download.
void stallServedToCurl(benchmark::State& state)
{
    Setup& setup = Setup::shared();
    std::string const curl = peer_test::findProgram("curl");
    if (!setup.problem.empty() || curl.empty())
        return state.SkipWithError(curl.empty() ? "curl is missing" : setup.problem.c_str());
    NyxSharedPtr<KALOFileTransferService> const server(new KALOFileTransferService);
    server->Startup({0});
    Clock::duration longest{};
    unsigned int transfer = 0;
    for (auto _ : state) {
        NyxSharedPtr<NyxFileDataSource> const file(new NyxFileDataSource(NyxString::make(setup.dir.file("served.bin").c_str())));
        file->Open(DS_OpenFlag_Read);
        NyxSharedPtr<NyxString> const shortcut =
            server->ShareFileForUser(file, setup.linkedFrom.client->identity, setup.linkedTo.client->identity, ++transfer);
        NyxSharedPtr<NyxString> url;
        if (!shortcut || !server->GetDownloadURLForShortcut(shortcut, url) || !url)
            return state.SkipWithError("the file server did not start");
        peer_test::PeerProcess download;
        std::string const written = setup.dir.file("curl-code.txt");
        std::filesystem::remove(written);
        auto const start = Clock::now();
        g_longestPass = {};
        download.start({curl, "-sS", "--fail", "-o", "/dev/null", "-w", "%{size_download}", UTF8Text(url)}, written);
        int status = -1;
        if (!pumpUntil([&] { return (status = download.wait(std::chrono::milliseconds(0))) != -1; }) || status != 0)
            return state.SkipWithError("curl failed");
        double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
        longest = std::max(longest, g_longestPass);
        std::ifstream in(written);
        long long size = 0;
        if (!(in >> size) || size != s_servedSize)
            return state.SkipWithError("curl got a file of another size");
        state.counters["MiB/s"] = static_cast<double>(s_servedSize) / (1 << 20) / seconds;
        server->StopSharingFile(shortcut);
    }
    reportStall(state, longest);
}

void curlThroughTheRelay(benchmark::State& state)
{
    Setup& setup = Setup::shared();
    std::string const curl = peer_test::findProgram("curl");
    if (!setup.problem.empty() || curl.empty())
        return state.SkipWithError(curl.empty() ? "curl is missing" : setup.problem.c_str());
    std::string const base = "https://localhost:" + std::to_string(setup.fileRelay.port);
    int run = 0;
    for (auto _ : state) {
        std::string const token = "curl" + std::to_string(++run) + "x" + std::to_string(Clock::now().time_since_epoch().count());
        std::filesystem::remove(setup.dir.file("curl.bin"));
        std::vector<std::string> const common = {curl, "-sS", "--fail", "--cacert", setup.certificates.authority,
                                                 "-H", "Cookie: T=tee; O=orv", "-o"};
        auto const start = Clock::now();
        peer_test::PeerProcess download;
        std::vector<std::string> get = common;
        get.insert(get.end(), {setup.dir.file("curl.bin"), base + "/?token=" + token + "&sender=b&recver=a"});
        download.start(get);
        std::vector<std::string> post = common;
        post.insert(post.end(), {"/dev/null", "--data-binary", "@" + setup.dir.file("in.bin"), "-H",
                                 "Content-Type: application/octet-stream", base + "/relay?token=" + token + "&sender=a&recver=b"});
        if (peer_test::runToEnd(post) != 0 || download.wait(std::chrono::seconds(120)) != 0)
            return state.SkipWithError("curl failed");
        record(state, s_relayPair, benchpairs::Side::Peer, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void socatDirect(benchmark::State& state)
{
    Setup& setup = Setup::shared();
    std::string const socat = peer_test::findProgram("socat");
    if (!setup.problem.empty() || socat.empty())
        return state.SkipWithError(socat.empty() ? "socat is missing" : setup.problem.c_str());
    for (auto _ : state) {
        std::string const port = std::to_string(peer_test::freeLoopbackPort());
        std::filesystem::remove(setup.dir.file("socat.bin"));
        peer_test::PeerProcess receiver;
        auto const start = Clock::now();
        receiver.start({socat, "-u", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "CREATE:" + setup.dir.file("socat.bin")});
        if (peer_test::runToEnd({socat, "-u", "OPEN:" + setup.dir.file("in.bin"),
                                 "TCP:127.0.0.1:" + port + ",retry=200,interval=0.005"}) != 0 ||
            receiver.wait(std::chrono::seconds(60)) != 0)
            return state.SkipWithError("socat failed");
        record(state, s_directPair, benchpairs::Side::Peer, std::chrono::duration<double>(Clock::now() - start).count());
    }
}

BENCHMARK(oursThroughTheRelay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(curlThroughTheRelay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(oursDirect)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(socatDirect)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stallThroughTheRelay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stallServedToCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stallDirectUploaded)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
