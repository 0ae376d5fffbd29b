// The program left idle for 60 s, signed in to the demo service with a friend list of 5,000 (the
// wanderer held still, so that nothing arrives), beside a bare Qt program that shows a tree view of
// 5,000 rows, both on the offscreen platform in one run: resident memory at the end (as inverse
// sizes, so that the ratio is the peer's size over ours), processor time as a share of one core,
// and wake-ups a second (the times the kernel put a thread of the process on a processor), both
// from the kernel's schedstat of each thread.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "testing/BenchPairs.h"
#include "testing/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;

constexpr auto s_idle = 60s;

// What the kernel's schedstat says of each thread of a process: its time on a processor and the
// times it was put on one, by thread id.
struct ThreadStat {
    unsigned long long runNanoseconds = 0;
    unsigned long long slices = 0;
};
using ThreadStats = std::map<std::string, ThreadStat>;

ThreadStats threadStats(pid_t pid)
{
    std::string const folder = "/proc/" + std::to_string(pid) + "/task";
    ThreadStats threads;
    if (DIR* const tasks = ::opendir(folder.c_str())) {
        while (dirent const* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream in(folder + "/" + task->d_name + "/schedstat");
            ThreadStat stat;
            unsigned long long waiting = 0;
            if (in >> stat.runNanoseconds >> waiting >> stat.slices)
                threads[task->d_name] = stat;
        }
        ::closedir(tasks);
    }
    return threads;
}

// The change between two readings: of the threads that lived through both, and of the new ones.
ThreadStat between(ThreadStats const& before, ThreadStats const& after)
{
    ThreadStat total;
    for (auto const& [thread, stat] : after) {
        auto const earlier = before.find(thread);
        ThreadStat const start = earlier == before.end() ? ThreadStat{} : earlier->second;
        total.runNanoseconds += stat.runNanoseconds - std::min(stat.runNanoseconds, start.runNanoseconds);
        total.slices += stat.slices - std::min(stat.slices, start.slices);
    }
    return total;
}

double residentMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Waits, bounded, until the process has used under 1 % of a core for two seconds in a row.
void settle(pid_t pid)
{
    auto const deadline = std::chrono::steady_clock::now() + 90s;
    ThreadStats before = threadStats(pid);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2s);
        ThreadStats now = threadStats(pid);
        if (between(before, now).runNanoseconds < 20'000'000)
            return;
        before = std::move(now);
    }
}

bool waitForText(std::string const& file, std::string const& text, std::chrono::seconds bound)
{
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        std::string const all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

void DemoIdle(benchmark::State& state)
{
    static bool measured = false;  // one run of a minute is the figure; repetitions add nothing
    for (auto _ : state) {
        if (measured)
            continue;
        measured = true;
        peer_test::TempDir profile;
        std::string const root = profile.path().string();
        std::string const serviceLog = root + "/demo-service.log";
        peer_test::PeerProcess service;
        if (!service.start({PARLANE_DEMO_SERVICE, "--profile", root, "--friends", "4997", "--wander-period", "3600000"}, serviceLog) ||
            !waitForText(serviceLog, "demo service: kalo", 30s)) {
            state.SkipWithError("the demo service did not start");
            return;
        }
        for (auto const& [variable, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}})
            ::setenv(variable, (root + "/" + sub).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (::getuid() == 0)
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        peer_test::PeerProcess ours;
        peer_test::PeerProcess peer;
        if (!ours.start({PARLANE_PROGRAM}, root + "/program.log") || !peer.start({PARLANE_BARE_TREE}) ||
            !waitForText(serviceLog, "demo service: demo signed in", 60s)) {
            state.SkipWithError("the program did not sign in");
            return;
        }
        settle(ours.pid());
        settle(peer.pid());

        pid_t const pids[2] = {ours.pid(), peer.pid()};
        ThreadStats const start[2] = {threadStats(pids[0]), threadStats(pids[1])};
        std::this_thread::sleep_for(s_idle);
        double const seconds = std::chrono::duration<double>(s_idle).count();
        for (int side = 0; side < 2; ++side) {
            auto const which = side == 0 ? benchpairs::Side::Ours : benchpairs::Side::Peer;
            ThreadStat const idle = between(start[side], threadStats(pids[side]));
            benchpairs::record("idle resident memory, 5,000 friends", which, 1 / residentMiB(pids[side]), "1/MiB", 1);
            benchpairs::record("idle processor time, 5,000 friends", which, 100 * static_cast<double>(idle.runNanoseconds) / 1e9 / seconds,
                               "%core", 1);
            benchpairs::record("idle wake-ups, 5,000 friends", which, static_cast<double>(idle.slices) / seconds, "1/s", 1);
        }
    }
}
BENCHMARK(DemoIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
