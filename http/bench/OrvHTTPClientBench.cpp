// The event-driven client against libcurl's easy interface: sequential GETs of a 1 KiB file from
// one nginx, a new connection for every request on both sides.
#include "http/OrvHTTPClient.h"
#include "http/OrvHTTPResponse.h"
#include "http/bench/BenchSupport.h"
#include "testing/HttpPeers.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>

// Every allocation of the process is counted: malloc, calloc and realloc of nothing are taken
// here and passed to the C library's own.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
namespace {
// Constant-initialized, so allocations made before main, while other statics are still being
// built, already find a valid counter.
std::atomic<unsigned long long> g_allocations{0};
}
// Defined in the executable, this takes the place of the C library's malloc for the whole process,
// including operator new, which calls malloc. Relaxed order is enough because only the total
// matters.
extern "C" void* malloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* old, std::size_t size) {
    // realloc of null acts as malloc and counts as one allocation; resizing an existing block is
    // not counted, even if it moves.
    if (!old)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(old, size);
}

namespace {

constexpr int requests = 10000;

// The members are destroyed in reverse order, so nginx goes before the folder it serves from.
struct Server {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    bool ready = false;
    Server() {
        std::filesystem::create_directories(dir.path() / "www");
        dir.write("www/one.txt", std::string(1024, 'x'));
        ready = nginx.start(dir, dir.file("www"));
    }
    // Built on the first call and kept to the end of the process, so both sides are measured
    // against the same nginx.
    static Server& shared() {
        static Server server;
        return server;
    }
};

// Reads the body of each response to its end, then asks for the next request.
class Driver : public virtual NyxEventListener {
public:
    // Goes up by one when a body's read gives -1; the request loop compares it with an earlier
    // value to see that its own request is over.
    int done = 0;
    bool failed = false;
    std::size_t bytes = 0;

    // Listens to both the client and the current body. A response switches m_body to the new
    // stream and drains it at once, since bytes may have come along with the head; the body's own
    // events then lead only to the drain.
    void processEvent(NyxSharedPtr<NyxEvent> event) override {
        if (event->eventCode() == OrvHTTPClient::FailureEvent) {
            failed = true;
        } else if (event->eventCode() == OrvHTTPClient::ResponseEvent) {
            m_body = event->eventData().dynamicCast<OrvHTTPResponse>()->body();
            m_body->setListener(NyxWeakPtr<NyxEventListener>(this));
        }
        if (m_body)
            drain();
    }

private:
    void drain() {
        char buffer[4096];
        NyxError error;
        for (;;) {
            // A positive count means more may be waiting, 0 means nothing for now and the next
            // event resumes the reading, and a negative count ends the body.
            int const count = m_body->read(buffer, sizeof buffer, error);
            if (count > 0) {
                bytes += static_cast<std::size_t>(count);
                continue;
            }
            if (count < 0) {
                // Dropping the stream makes processEvent ignore events that come after the end, so
                // one body cannot raise done twice.
                m_body.reset();
                ++done;
            }
            return;
        }
    }
    NyxSharedPtr<NyxStream> m_body;
};

void ours(benchmark::State& state) {
    http_bench::startFoundation();
    Server& server = Server::shared();
    if (!server.ready)
        return state.SkipWithError("nginx did not start");
    NyxSharedPtr<OrvHTTPClient> client(new OrvHTTPClient());
    NyxSharedPtr<Driver> driver(new Driver());
    client->setListener(NyxWeakPtr<NyxEventListener>(driver.get()));
    NyxSharedPtr<NyxString const> const host = NyxString::make("127.0.0.1");
    NyxSharedPtr<NyxString const> const target = NyxString::make("/one.txt");
    // Taken after the client, the driver and the strings are made, so the figure printed below
    // leaves their allocations out.
    unsigned long long const allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        // done runs on over all iterations, so each one waits for a value above its own start:
        // with 41 before, the request is over at 42.
        int const before = driver->done;
        // Drops the last request's connection, so that the connect below opens a new one each
        // time.
        client->disconnect();
        NyxError error;
        client->connect(host, static_cast<unsigned short>(server.nginx.closePort), error);
        client->executeRequest(target, nullptr, error);
        if (error != NyxError() || !http_bench::pumpUntil([&] { return driver->done > before || driver->failed; }) ||
            driver->failed)
            return state.SkipWithError("a request failed");
    }
    // kIsRate makes the library divide the iteration count by the measured time.
    state.counters["req/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    std::printf("allocations per HTTP request (ours): %.1f\n",
                double(g_allocations.load() - allocationsBefore) / double(state.iterations()));
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    // libcurl takes any other value than the full byte count as a write error and ends the
    // transfer.
    return size * count;
}

void peer(benchmark::State& state) {
    Server& server = Server::shared();
    if (!server.ready)
        return state.SkipWithError("nginx did not start");
    CURL* const curl = curl_easy_init();
    std::string const url = "http://127.0.0.1:" + std::to_string(server.nginx.closePort) + "/one.txt";
    std::size_t total = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    // Closes the connection after each transfer; the reused handle would otherwise keep it for the
    // next request, and the two sides would no longer do the same work.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    for (auto _ : state)
        if (curl_easy_perform(curl) != CURLE_OK)
            return state.SkipWithError("a request failed");
    curl_easy_cleanup(curl);
    state.counters["req/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Takes the rate from a steady clock around run: 10,000 iterations in 2 s are recorded as 5,000
// req/s.
void record(benchmark::State& state, bool isOurs, void (*run)(benchmark::State&)) {
    auto const started = std::chrono::steady_clock::now();
    run(state);
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    benchpairs::record("http-client-get-1k-new-connection", isOurs ? benchpairs::Side::Ours : benchpairs::Side::Peer, double(state.iterations()) / seconds,
                      "req/s", state.iterations());
}

// With a fixed count the library calls record once per side. Left to find the count itself, it
// would call it repeatedly with growing counts, and each call would record a figure.
BENCHMARK_CAPTURE(record, ours, true, ours)->Iterations(requests)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(record, peer, false, peer)->Iterations(requests)->Unit(benchmark::kMicrosecond);

}  // namespace
