// What the latency benchmarks of a call's media share: a run's latencies (in milliseconds) as its
// counters and as the median and 99th-percentile pairs, and both sides' last runs printed when the
// program ends, weighed against the bound of ours that the peer's median gives.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/BenchPairs.h"

namespace latency_report {

inline double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(fraction * double(samples.size())))];
}

class Summary {
public:
    // what: the pairs' name; peer: the peer's; bound_text: how the bound of ours follows from the
    // peer's median, which bound computes.
    Summary(std::string what, std::string peer, std::string bound_text, std::function<double(double)> bound)
        : what_(std::move(what)), peer_(std::move(peer)), bound_text_(std::move(bound_text)), bound_(std::move(bound))
    {
    }
    ~Summary()
    {
        if (ours_.empty() || peers_.empty())
            return;
        const double bound = bound_(percentile(peers_, 0.5));
        std::printf("latency %s: ours median %.2f ms, p99 %.2f ms; %s median %.2f ms, p99 %.2f ms; ours at most %s = "
                    "%.2f ms: %s\n",
                    what_.c_str(), percentile(ours_, 0.5), percentile(ours_, 0.99), peer_.c_str(), percentile(peers_, 0.5),
                    percentile(peers_, 0.99), bound_text_.c_str(), bound, percentile(ours_, 0.5) <= bound ? "met" : "missed");
    }
    Summary(const Summary&) = delete;
    Summary& operator=(const Summary&) = delete;

    // A run's latencies; none fail the run with the text given.
    void report(benchmark::State& state, benchpairs::Side side, std::vector<double> samples, const char* failure)
    {
        if (samples.empty()) {
            state.SkipWithError(failure);
            return;
        }
        state.counters["median_ms"] = percentile(samples, 0.5);
        state.counters["p99_ms"] = percentile(samples, 0.99);
        state.counters["samples"] = double(samples.size());
        std::vector<double> seconds(samples.size());
        std::transform(samples.begin(), samples.end(), seconds.begin(), [](double ms) { return ms / 1000; });
        benchpairs::recordLatency(what_ + ", median", side, seconds, 0.5);
        benchpairs::recordLatency(what_ + ", 99th percentile", side, seconds, 0.99);
        (side == benchpairs::Side::Ours ? ours_ : peers_) = std::move(samples);
    }

private:
    std::string what_, peer_, bound_text_;
    std::function<double(double)> bound_;
    std::vector<double> ours_, peers_;
};

} // namespace latency_report
