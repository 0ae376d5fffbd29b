// One status line with an int and a short string, flushed per line to a ring of two files:
// through orvlog and through spdlog's rotating file sink, side by side.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvlog/orvlog.h"
#include "testing/BenchPairs.h"

namespace {

constexpr int kFileSize = 3 * 1024 * 1024;
constexpr int kFiles = 2;
// Each case first runs unmeasured, so that the case that happens to run first is not slowed by
// a cold machine.
constexpr double kWarmUpSeconds = 0.5;
constexpr const char* kModule = "Bench";
constexpr const char* kSubmodule = "void bench::write_line(int, const char*)";

class ScratchDir {
public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvlog_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string dir() const { return path_ + "/"; }

private:
  std::string path_;
};

using OrvLogWriter = void (*)(const char*, const char*, const char*, ...);


void OrvLog(benchmark::State& state, OrvLogWriter write, const char* pair) {
  ScratchDir scratch;
  orvlog_configure(scratch.dir().c_str(), "bench", ".log", 3, kFiles, kFileSize);
  int value = 0;
  benchpairs::Timed timed(state, pair, benchpairs::Side::Ours, "lines/s");
  for (auto _ : state) write(kModule, kSubmodule, "value %d name %s", ++value, "short");
  timed.finish();
  orvlog_cleanup();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(OrvLog, status_line, orvlog_status, "log line written")->MinWarmUpTime(kWarmUpSeconds);
// Debug lines against a threshold of status: a lock and a compare.
BENCHMARK_CAPTURE(OrvLog, below_threshold, orvlog_debug, "log line below threshold")->MinWarmUpTime(kWarmUpSeconds);

void Spdlog(benchmark::State& state, spdlog::level::level_enum level, const char* pair) {
  ScratchDir scratch;
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(scratch.dir() + "bench.log",
                                                                     kFileSize, kFiles - 1);
  spdlog::logger logger(kModule, sink);
  // The same line as orvlog writes, flushed after each one.
  logger.set_pattern("%H:%M:%S.%e [I] [%n -  - bench::write_line] %v");
  logger.set_level(spdlog::level::info);
  logger.flush_on(spdlog::level::info);
  int value = 0;
  benchpairs::Timed timed(state, pair, benchpairs::Side::Peer, "lines/s");
  for (auto _ : state) logger.log(level, "value {} name {}", ++value, "short");
  timed.finish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Spdlog, status_line, spdlog::level::info, "log line written")->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK_CAPTURE(Spdlog, below_threshold, spdlog::level::debug, "log line below threshold")->MinWarmUpTime(kWarmUpSeconds);

}  // namespace
