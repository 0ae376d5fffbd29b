// One status line with an int and a short string, flushed per line to a ring of two files:
// through orvlog and through spdlog's rotating file sink, taking turns.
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

constexpr int kLinesPerTurn = 1000;

// orvlog and spdlog take turns writing lines of the given levels (against a threshold of status
// for orvlog and info for spdlog) to their rings of files.
void OrvLogBesideSpdlog(benchmark::State& state, OrvLogWriter write, spdlog::level::level_enum level,
                        const char* pair) {
  ScratchDir orvlogDir, spdlogDir;
  orvlog_configure(orvlogDir.dir().c_str(), "bench", ".log", 3, kFiles, kFileSize);
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(spdlogDir.dir() + "bench.log",
                                                                     kFileSize, kFiles - 1);
  spdlog::logger logger(kModule, sink);
  // The same line as orvlog writes, flushed after each one.
  logger.set_pattern("%H:%M:%S.%e [I] [%n -  - bench::write_line] %v");
  logger.set_level(spdlog::level::info);
  logger.flush_on(spdlog::level::info);
  int value = 0;
  benchpairs::takeTurns(state, pair, "lines/s", kLinesPerTurn,
      [&] {
        for (int i = 0; i < kLinesPerTurn; ++i) write(kModule, kSubmodule, "value %d name %s", ++value, "short");
      },
      [&] {
        for (int i = 0; i < kLinesPerTurn; ++i) logger.log(level, "value {} name {}", ++value, "short");
      });
  orvlog_cleanup();
  state.SetItemsProcessed(state.iterations() * kLinesPerTurn * 2);
}
BENCHMARK_CAPTURE(OrvLogBesideSpdlog, status_line, orvlog_status, spdlog::level::info, "log line written")
    ->MinWarmUpTime(kWarmUpSeconds)->Repetitions(3);
// Debug lines below the threshold: dropped by orvlog's lowest-threshold check, by spdlog's level.
BENCHMARK_CAPTURE(OrvLogBesideSpdlog, below_threshold, orvlog_debug, spdlog::level::debug,
                  "log line below threshold")
    ->MinWarmUpTime(kWarmUpSeconds)->Repetitions(3);

}  // namespace
