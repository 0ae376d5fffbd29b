// The embedded server's file handler against nginx with one worker, both serving a 1 KiB and a
// 1 MiB file to wrk for 5 seconds.
#include "http/OrvHTTPFileHandler.h"
#include "http/OrvHTTPServer.h"
#include "http/bench/BenchSupport.h"
#include "testing/HttpPeers.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <regex>

namespace {

struct Files {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    bool ready = false;
    Files() {
        std::filesystem::create_directories(dir.path() / "www");
        dir.write("www/1k.bin", std::string(1024, 'k'));
        dir.write("www/1m.bin", std::string(1024 * 1024, 'm'));
        ready = !peer_test::findProgram("wrk").empty() && nginx.start(dir, dir.file("www"));
    }
    static Files& shared() {
        static Files files;
        return files;
    }
};

// Runs wrk against the URL for 5 s while pumping the run loop; its requests per second, or 0.
double wrk(std::string const& url) {
    Files& files = Files::shared();
    std::string const output = files.dir.file("wrk.out");
    std::filesystem::remove(output);
    peer_test::PeerProcess process;
    if (!process.start({peer_test::findProgram("wrk"), "-t1", "-c8", "-d5s", url}, output))
        return 0;
    http_bench::pumpUntil([&] { return process.wait(std::chrono::milliseconds(0)) != -1; }, std::chrono::seconds(30));
    std::ifstream in(output);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch match;
    return std::regex_search(text, match, std::regex("Requests/sec:\\s+([0-9.]+)")) ? std::stod(match[1]) : 0;
}

void serve(benchmark::State& state, char const* file, bool ours) {
    http_bench::startFoundation();
    Files& files = Files::shared();
    if (!files.ready)
        return state.SkipWithError("wrk or nginx is missing");
    NyxSharedPtr<OrvHTTPServer> server(new OrvHTTPServer());
    int port = files.nginx.port;
    if (ours) {
        NyxError error;
        port = server->bind(NyxString::make("127.0.0.1"), 0, error)->port();
        NyxSharedPtr<PatmatchRegex> pattern(new PatmatchRegex());
        pattern->compile("^/", 0, error, nullptr);
        NyxSharedPtr<OrvHTTPFileHandler> handler(
            new OrvHTTPFileHandler(NyxSharedPtr<NyxPath>(new NyxPath(NyxString::make(files.dir.file("www").c_str())))));
        handler->mount(pattern, server, error);
        server->start(error);
    }
    double rate = 0;
    for (auto _ : state)
        rate = wrk("http://127.0.0.1:" + std::to_string(port) + "/" + file);
    if (rate <= 0)
        return state.SkipWithError("wrk gave no figure");
    state.counters["req/s"] = rate;
    benchpairs::record(std::string("file-server-") + file, ours ? benchpairs::Side::Ours : benchpairs::Side::Peer, rate, "req/s", 1);
}

BENCHMARK_CAPTURE(serve, ours_1k, "1k.bin", true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, peer_1k, "1k.bin", false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, ours_1m, "1m.bin", true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, peer_1m, "1m.bin", false)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
