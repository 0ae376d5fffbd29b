#pragma once
// Benchmarks that measure our code beside a peer doing the same work report both rates here.
// When the program ends it prints one line per pair, in the order the pairs were first reported:
//
//   pair <name>: ours <rate> <unit>, peer <rate> <unit>, ratio <r>
//
// (the ratio of the rates, ours over peer). A benchmark function runs several times, first with few
// iterations while the library sizes the run; each side's figure is the median of its runs with
// the most iterations, so warm-up runs do not count and repetitions do.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace benchpairs {

enum class Side { Ours, Peer };

// What a pair's rates are per second of: the time that passed, or, for work done on the
// benchmark's own thread alone, the processor time that thread used, which a busy machine's
// scheduler does not stretch for one side more than for the other.
enum class Clock { Wall, ThreadCpu };

class Registry {
public:
    static Registry& instance()
    {
        static Registry registry;
        return registry;
    }

    void record(std::string const& pair, Side side, double rate, std::string const& unit, long long iterations)
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_pairs.begin(), m_pairs.end(), [&](Pair const& p) { return p.name == pair; });
        if (found == m_pairs.end())
            found = m_pairs.insert(m_pairs.end(), Pair{pair, {}, {}});
        Figures& figures = side == Side::Ours ? found->ours : found->peer;
        if (iterations > figures.iterations) {
            figures.iterations = iterations;
            figures.rates.clear();
        }
        if (iterations == figures.iterations) {
            figures.rates.push_back(rate);
            figures.unit = unit;
        }
    }

    ~Registry()
    {
        for (Pair const& pair : m_pairs) {
            if (pair.ours.rates.empty() || pair.peer.rates.empty())
                continue;
            double ours = median(pair.ours.rates);
            double peer = median(pair.peer.rates);
            std::printf("pair %s: ours %.4g %s, peer %.4g %s, ratio %.3f\n", pair.name.c_str(), ours,
                pair.ours.unit.c_str(), peer, pair.peer.unit.c_str(), peer > 0 ? ours / peer : 0.0);
        }
        std::fflush(stdout);
    }

private:
    struct Figures {
        std::vector<double> rates;
        std::string unit;
        long long iterations = 0;
    };
    struct Pair {
        std::string name;
        Figures ours;
        Figures peer;
    };

    static double median(std::vector<double> rates)
    {
        std::sort(rates.begin(), rates.end());
        std::size_t middle = rates.size() / 2;
        return rates.size() % 2 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
    }

    std::mutex m_mutex;
    std::vector<Pair> m_pairs;
};

// Reports a rate measured by the caller.
inline void record(std::string const& pair, Side side, double rate, std::string const& unit, long long iterations)
{
    Registry::instance().record(pair, side, rate, unit, iterations);
}

// Reports a quantile of one side's latencies (in seconds, any order) as its rate per second of
// latency, so that the ratio of a latency pair is the peer's latency over ours: higher is better.
inline void recordLatency(std::string const& pair, Side side, std::vector<double> latencies, double quantile)
{
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    double const at = latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(quantile * static_cast<double>(latencies.size())))];
    if (at > 0)
        record(pair, side, 1 / at, "1/s", static_cast<long long>(latencies.size()));
}

// The processor time the calling thread has used, in seconds.
inline double threadSeconds()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Seconds on the clock chosen, from an arbitrary start.
inline double seconds(Clock clock)
{
    if (clock == Clock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return threadSeconds();
}

// Runs our side and the peer's in turn in every iteration, each timed on the clock chosen, and
// reports both as the amount per iteration per second. The share of a shared machine's processor
// that the thread gets changes within a second; taking turns lets it change both sides alike, where
// two benchmarks run one after the other would each see their own. Work done on the benchmark's
// thread alone is timed on its processor clock; work that waits for other threads or the network
// needs the wall clock. After both turns of an iteration, untimed, `between` puts things back for
// the next one.
template <typename Ours, typename Peer, typename Between>
void takeTurns(benchmark::State& state, std::string const& pair, std::string const& unit, double perIteration,
               Clock clock, Ours const& ours, Peer const& peer, Between const& between)
{
    double oursSeconds = 0;
    double peerSeconds = 0;
    for (auto _ : state) {
        double started = seconds(clock);
        ours();
        double turn = seconds(clock);
        peer();
        oursSeconds += turn - started;
        peerSeconds += seconds(clock) - turn;
        between();
    }
    double amount = perIteration * static_cast<double>(state.iterations());
    auto iterations = static_cast<long long>(state.iterations());
    // A run that failed on either side measured no pair.
    if (!state.error_occurred() && oursSeconds > 0 && peerSeconds > 0) {
        record(pair, Side::Ours, amount / oursSeconds, unit, iterations);
        record(pair, Side::Peer, amount / peerSeconds, unit, iterations);
    }
}

template <typename Ours, typename Peer>
void takeTurns(benchmark::State& state, std::string const& pair, std::string const& unit, double perIteration,
               Ours const& ours, Peer const& peer)
{
    takeTurns(state, pair, unit, perIteration, Clock::ThreadCpu, ours, peer, [] {});
}

template <typename Ours, typename Peer>
void takeTurns(benchmark::State& state, std::string const& pair, std::string const& unit, double perIteration,
               Clock clock, Ours const& ours, Peer const& peer)
{
    takeTurns(state, pair, unit, perIteration, clock, ours, peer, [] {});
}

template <typename Ours, typename Peer, typename Between>
    requires(!std::is_same_v<Ours, Clock>)
void takeTurns(benchmark::State& state, std::string const& pair, std::string const& unit, double perIteration,
               Ours const& ours, Peer const& peer, Between const& between)
{
    takeTurns(state, pair, unit, perIteration, Clock::ThreadCpu, ours, peer, between);
}

// Times a benchmark function from its construction to finish() (or its end) and reports iterations
// times the amount per iteration, per second of the clock chosen.
class Timed {
public:
    Timed(benchmark::State& state, std::string pair, Side side, std::string unit, double perIteration = 1,
          Clock clock = Clock::Wall)
        : m_state(state), m_pair(std::move(pair)), m_side(side), m_unit(std::move(unit)), m_perIteration(perIteration),
          m_clock(clock), m_started(now())
    {
    }
    Timed(Timed const&) = delete;
    Timed& operator=(Timed const&) = delete;
    ~Timed() { finish(); }
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        double seconds = now() - m_started;
        if (seconds > 0 && m_state.iterations() > 0)
            record(m_pair, m_side, static_cast<double>(m_state.iterations()) * m_perIteration / seconds, m_unit,
                static_cast<long long>(m_state.iterations()));
    }

private:
    double now() const { return seconds(m_clock); }

    benchmark::State& m_state;
    std::string m_pair;
    Side m_side;
    std::string m_unit;
    double m_perIteration;
    Clock m_clock;
    bool m_finished = false;
    double m_started;
};

} // namespace benchpairs
