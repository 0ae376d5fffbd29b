// The embedded server's file handler against nginx with one worker, both serving a 1 KiB and a
// 1 MiB file to wrk for 5 seconds.
#include "http/OrvHTTPFileHandler.h"
#include "http/OrvHTTPServer.h"
#include "http/bench/BenchSupport.h"
#include "testing/HttpPeers.h"

#include <benchmark/benchmark.h>


namespace {

// The folder is declared before nginx and so destroyed after it.
struct Files {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    bool ready = false;
    Files() {
        std::filesystem::create_directories(dir.path() / "www");
        dir.write("www/1k.bin", std::string(1024, 'k'));
        dir.write("www/1m.bin", std::string(1024 * 1024, 'm'));
        // wrk is looked for first, so nginx is not started on a machine where nothing could
        // measure it.
        ready = !peer_test::findProgram("wrk").empty() && nginx.start(dir, dir.file("www"));
    }
    static Files& shared() {
        static Files files;
        return files;
    }
};

void serve(benchmark::State& state, char const* file, bool ours) {
    http_bench::startFoundation();
    Files& files = Files::shared();
    if (!files.ready)
        return state.SkipWithError("wrk or nginx is missing");
    NyxSharedPtr<OrvHTTPServer> server(new OrvHTTPServer());
    // The peer side keeps nginx's port; ours replaces it below, and the rest of the function is
    // the same for both.
    int port = files.nginx.port;
    if (ours) {
        NyxError error;
        // Port 0 lets the system pick a free port, which is then read back from the bound result.
        port = server->bind(NyxString::make("127.0.0.1"), 0, error)->port();
        NyxSharedPtr<PatmatchRegex> pattern(new PatmatchRegex());
        // Matches each path that begins with a slash, so the one handler gets both files, from the
        // same folder that nginx serves.
        pattern->compile("^/", 0, error, nullptr);
        NyxSharedPtr<OrvHTTPFileHandler> handler(
            new OrvHTTPFileHandler(NyxSharedPtr<NyxPath>(new NyxPath(NyxString::make(files.dir.file("www").c_str())))));
        // Mounted before the start, so the handler is in place when the first request comes.
        handler->mount(pattern, server, error);
        server->start(error);
    }
    // Stays 0 when wrk does not start or its report holds no figure, which the check after the
    // loop turns into a skip.
    double rate = 0;
    for (auto _ : state)
        rate = http_bench::wrk(files.dir, "http://127.0.0.1:" + std::to_string(port) + "/" + file);
    if (rate <= 0)
        return state.SkipWithError("wrk gave no figure");
    state.counters["req/s"] = rate;
    // The file name is part of the pair's name, as in file-server-1k.bin, so ours and peer meet
    // under one name for each size.
    benchpairs::record(std::string("file-server-") + file, ours ? benchpairs::Side::Ours : benchpairs::Side::Peer, rate, "req/s", 1);
}

// One iteration is a whole wrk run of 5 s, itself an average over many requests, so the library
// need not repeat it.
BENCHMARK_CAPTURE(serve, ours_1k, "1k.bin", true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, peer_1k, "1k.bin", false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, ours_1m, "1m.bin", true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(serve, peer_1m, "1m.bin", false)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
