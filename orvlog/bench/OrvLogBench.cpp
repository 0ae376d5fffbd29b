// One status line with an int and a short string, flushed per line to a ring of two files:
// through orvlog and through spdlog's rotating file sink, side by side.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvlog/orvlog.h"

namespace {

constexpr int kFileSize = 3 * 1024 * 1024;
constexpr int kFiles = 2;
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

void OrvLogStatus(benchmark::State& state) {
  ScratchDir scratch;
  orvlog_configure(scratch.dir().c_str(), "bench", ".log", 3, kFiles, kFileSize);
  int value = 0;
  for (auto _ : state) orvlog_status(kModule, kSubmodule, "value %d name %s", ++value, "short");
  orvlog_cleanup();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OrvLogStatus);

void SpdlogRotatingInfo(benchmark::State& state) {
  ScratchDir scratch;
  // The same line as orvlog writes; a mutex-guarded logger, since orvlog's writers lock too.
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(scratch.dir() + "bench.log",
                                                                     kFileSize, kFiles - 1);
  spdlog::logger logger(kModule, sink);
  logger.set_pattern("%H:%M:%S.%e [I] [%n -  - bench::write_line] %v");
  logger.flush_on(spdlog::level::info);
  int value = 0;
  for (auto _ : state) logger.info("value {} name {}", ++value, "short");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogRotatingInfo);

void OrvLogBelowThreshold(benchmark::State& state) {
  ScratchDir scratch;
  orvlog_configure(scratch.dir().c_str(), "bench", ".log", 3, kFiles, kFileSize);
  int value = 0;
  for (auto _ : state) orvlog_debug(kModule, kSubmodule, "value %d name %s", ++value, "short");
  orvlog_cleanup();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OrvLogBelowThreshold);

void SpdlogBelowThreshold(benchmark::State& state) {
  ScratchDir scratch;
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(scratch.dir() + "bench.log",
                                                                     kFileSize, kFiles - 1);
  spdlog::logger logger(kModule, sink);
  logger.set_level(spdlog::level::info);
  int value = 0;
  for (auto _ : state) logger.debug("value {} name {}", ++value, "short");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogBelowThreshold);

}  // namespace
