// A new game's announcement through to its observer call, its data text and a 100 KiB image
// fetched from nginx on loopback, against libcurl's easy interface fetching the same two files one
// after the other; a new connection for every request on both sides.
#include "http/OrvHTTPClient.h"
#include "kalo/Configuration/KALOConfigurationDatabaseUniversal.h"
#include "kalo/Modules/PlayBeacon/KALOPlayBeaconModule.h"
#include "kalo/Service/KALOService.h"
#include "kalo/bench/KaloBenchSupport.h"
#include "testing/HttpPeers.h"

#include <curl/curl.h>

#include <filesystem>
#include <string>

namespace {

// Sets the number of data files, the fixed iteration count of both benchmarks and the limit
// checked in ours(), so the three stay equal.
constexpr int games = 300;

// Holds the nginx server and the files that both sides fetch. ready turns true only after every
// file has been written, so a failed start leaves it false and both benchmarks skip.
struct GamesHost {
    peer_test::TempDir dir;
    peer_test::NginxServer nginx;
    bool ready = false;
    GamesHost()
    {
        std::filesystem::create_directories(dir.path() / "www" / "parlanegames");
        std::filesystem::create_directories(dir.path() / "www" / "img");
        if (!nginx.start(dir, dir.file("www")))
            return;
        // The eight signature bytes are filled up with 102,392 letters to exactly 102,400 bytes,
        // the length that Observer checks for.
        std::string const png = "\x89PNG\r\n\x1a\n";
        dir.write("www/img/game.png", png + std::string(100 * 1024 - png.size(), 'p'));
        // Files g0.txt to g299.txt differ only in name; each one points to the same image.
        for (int i = 0; i < games; ++i)
            dir.write("www/parlanegames/g" + std::to_string(i) + ".txt",
                      "3\nGame\n" + imageURL() + "\ng3\nA\nB\nC\nD\n");
        ready = true;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(nginx.closePort); }
    std::string imageURL() const { return base() + "/img/game.png"; }
    // The static local is built on the first call and reused by later ones, so one server serves
    // both benchmarks until the program exits.
    static GamesHost& shared()
    {
        static GamesHost host;
        return host;
    }
};

class Observer : public KALOPlayBeaconObserver {
public:
    int calls = 0;
    bool whole = true;
    void onUserGameStatusChanged(NyxSharedPtr<KALOIdentity>, NyxSharedPtr<KALOGameData> data, KALOGameData::GameStatus) override
    {
        ++calls;
        // A missing image or a wrong length makes whole false for good, as each call only combines
        // its result with the earlier one. The null test must come before the length.
        whole = whole && data->image && data->image->length() == 100 * 1024;
    }
};

void ours(benchmark::State& state)
{
    kalo_bench::startRunLoop();
    OrvHTTPClient::nyxInit();
    GamesHost& host = GamesHost::shared();
    if (!host.ready)
        return state.SkipWithError("nginx did not start");
    NyxSharedPtr<KALOService> service(new KALOService(new KALOConfigurationDatabaseUniversal));
    service->configuration()->setGamesServer(NyxString::make(("127.0.0.1:" + std::to_string(host.nginx.closePort)).c_str()));
    NyxSharedPtr<KALOPlayBeaconModule> module(new KALOPlayBeaconModule);
    service->registerModule(module);
    NyxSharedPtr<Observer> observer(new Observer);
    // The module gets only a weak pointer; the local observer variable keeps the object alive
    // through the loop.
    module->addObserver(NyxWeakPtr<KALOPlayBeaconObserver>(observer.get()));
    int game = 0;
    for (auto _ : state) {
        NyxSharedPtr<KALOMessage> m(new KALOMessage);
        m->header.service = SVC_USER_SEND_MESG;
        m->header.status = SVC_STATUS_NOTIFY;
        m->appendField(KALO_FLD_SENDER, kalo_bench::text("bob"));
        m->appendField(KALO_FLD_APPNAME, kalo_bench::text("GAME"));
        // The increment happens after the value is used: the first message names g0 and leaves
        // game at 1, the 300th names g299 and leaves it at 300. A 301st would wrap to g0 and is
        // stopped by the check below before it is processed.
        m->appendField(KALO_FLD_MSG, kalo_bench::text("12\tg" + std::to_string(game++ % games) + "\t2"));
        // Read before the message is processed, so that an observer call made during
        // processMessage itself is counted too.
        int const before = observer->calls;
        if (game > games)  // each game is new once
            return state.SkipWithError("more iterations than games");
        module->processMessage(m);
        // The wait ends with the observer's call, so an iteration covers both fetches; a call
        // without the full image ends the run.
        if (!kalo_bench::pumpUntil([&] { return observer->calls > before; }) || !observer->whole)
            return state.SkipWithError("a game came without its image");
    }
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* total)
{
    *static_cast<std::size_t*>(total) += size * count;
    // libcurl takes any other return value as a failed write and aborts the transfer, so the full
    // byte count has to be reported.
    return size * count;
}

void peer(benchmark::State& state)
{
    GamesHost& host = GamesHost::shared();
    if (!host.ready)
        return state.SkipWithError("nginx did not start");
    CURL* const curl = curl_easy_init();
    std::size_t total = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    // Closes the connection after each transfer, so that the image request cannot reuse the one
    // that brought the data text.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    int game = 0;
    std::string const image = host.imageURL();
    for (auto _ : state) {
        std::string const data = host.base() + "/parlanegames/g" + std::to_string(game++ % games) + ".txt?.prln_ver=7.5.0.0";
        curl_easy_setopt(curl, CURLOPT_URL, data.c_str());
        // The result is kept so that the image is requested only if the data text arrived; the
        // short-circuit below skips the second transfer otherwise.
        bool const fetched = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_setopt(curl, CURLOPT_URL, image.c_str());
        if (!fetched || curl_easy_perform(curl) != CURLE_OK)
            return state.SkipWithError("a request failed");
    }
    curl_easy_cleanup(curl);
}

void record(benchmark::State& state, bool isOurs, void (*run)(benchmark::State&))
{
    GamesHost::shared();  // started outside the timing
    auto const started = std::chrono::steady_clock::now();
    run(state);
    // This clock covers the whole of run, its set-up included, and not just the loop: 300 games in
    // 1.5 s are recorded as 200 games/s.
    double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["games/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    benchpairs::record("games-presence-new-game-data-and-100k-image", isOurs ? benchpairs::Side::Ours : benchpairs::Side::Peer,
                       double(state.iterations()) / seconds, "games/s", state.iterations());
}

}  // namespace

// The count is fixed because the library would otherwise raise it until the run is long enough,
// and ours() stops with an error beyond 300 games.
BENCHMARK_CAPTURE(record, ours, true, ours)->Iterations(games)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(record, peer, false, peer)->Iterations(games)->Unit(benchmark::kMicrosecond);
