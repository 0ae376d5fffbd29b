// The embedded server against nginx with one worker: wrk fetches a 1 KiB text for 5 seconds, and
// every answer closes its connection on both sides.
#include "http/bench/BenchSupport.h"
#include "kalo/tests/NyxHTTPServerFixture.h"
#include "testing/HttpPeers.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <regex>

namespace {

std::string const oneKiB(1024, 'k');

struct Peers {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    bool ready = false;
    Peers() {
        std::filesystem::create_directories(dir.path() / "www");
        dir.write("www/1k.bin", oneKiB);
        ready = !peer_test::findProgram("wrk").empty() && nginx.start(dir, dir.file("www"));
    }
    static Peers& shared() {
        static Peers peers;
        return peers;
    }
};

// Runs wrk against the URL for 5 s while pumping the run loop; its requests per second, or 0.
double wrk(std::string const& url) {
    Peers& peers = Peers::shared();
    std::string const output = peers.dir.file("wrk.out");
    std::filesystem::remove(output);
    peer_test::PeerProcess process;
    if (!process.start({peer_test::findProgram("wrk"), "-t1", "-c8", "-d5s", "-H", "Connection: close", url}, output))
        return 0;
    http_bench::pumpUntil([&] { return process.wait(std::chrono::milliseconds(0)) != -1; }, std::chrono::seconds(30));
    std::ifstream in(output);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch match;
    return std::regex_search(text, match, std::regex("Requests/sec:\\s+([0-9.]+)")) ? std::stod(match[1]) : 0;
}

void serve(benchmark::State& state, bool ours) {
    http_bench::startFoundation();
    Peers& peers = Peers::shared();
    if (!peers.ready)
        return state.SkipWithError("wrk or nginx is missing");
    NyxSharedPtr<http_server_test::Listener> const listener(new http_server_test::Listener());
    int port = peers.nginx.closePort;
    if (ours) {
        if (!listener->listen())
            return state.SkipWithError("the embedded server could not listen");
        listener->delegate->files["/1k.bin"] = oneKiB;
        port = listener->port;
    }
    double rate = 0;
    for (auto _ : state)
        rate = wrk("http://127.0.0.1:" + std::to_string(port) + "/1k.bin");
    if (rate <= 0)
        return state.SkipWithError("wrk gave no figure");
    state.counters["req/s"] = rate;
    benchpairs::record("embedded-server-wrk-1k-close", ours ? benchpairs::Side::Ours : benchpairs::Side::Peer, rate, "req/s", 1);
}

BENCHMARK_CAPTURE(serve, ours, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, peer, false)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
