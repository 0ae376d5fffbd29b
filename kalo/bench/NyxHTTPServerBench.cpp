// The embedded server against nginx with one worker: wrk fetches a 1 KiB text for 5 seconds, and
// every answer closes its connection on both sides.
#include "http/bench/BenchSupport.h"
#include "kalo/tests/NyxHTTPServerFixture.h"
#include "testing/HttpPeers.h"

#include <benchmark/benchmark.h>


namespace {

std::string const oneKiB(1024, 'k');

struct Peers {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    bool ready = false;
    Peers() {
        std::filesystem::create_directories(dir.path() / "www");
        dir.write("www/1k.bin", oneKiB);
        // wrk is looked for first, so nginx is not started when there is nothing to load it with.
        ready = !peer_test::findProgram("wrk").empty() && nginx.start(dir, dir.file("www"));
    }
    static Peers& shared() {
        // Built on first use and kept until the program exits, so both benchmarks below share one
        // nginx and one directory.
        static Peers peers;
        return peers;
    }
};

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
        // The same bytes under the same path as nginx's www/1k.bin, so a single URL pattern serves
        // both sides and just the port differs.
        listener->delegate->files["/1k.bin"] = oneKiB;
        port = listener->port;
    }
    double rate = 0;
    // The loop body runs once, as Iterations(1) sets below: wrk does its own repeating and timing,
    // and its figure is the result, not the loop's time.
    for (auto _ : state)
        rate = http_bench::wrk(peers.dir, "http://127.0.0.1:" + std::to_string(port) + "/1k.bin", {"-H", "Connection: close"});
    if (rate <= 0)
        return state.SkipWithError("wrk gave no figure");
    state.counters["req/s"] = rate;
    // Both sides record under the same name, and the side tells the two figures apart.
    benchpairs::record("embedded-server-wrk-1k-close", ours ? benchpairs::Side::Ours : benchpairs::Side::Peer, rate, "req/s", 1);
}

BENCHMARK_CAPTURE(serve, ours, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, peer, false)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
