/*
 * Tests the log through its C functions, from configuration to the files on disk. The log is one
 * per process, so the tests share it: the fixture gives a test a fresh directory and, at the end,
 * brings the reference count back to 0 so that the next test can configure anew. Results are
 * compared as whole lists of lines with the time stamps removed, which also catches lines that
 * should have been dropped. The last two tests write from several threads and check that lines
 * stay whole, also while the log is stopped and restarted under the writers.
 */
#include "orvlog/orvlog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "orvlog/tests/LogFiles.h"

using namespace orvlog_test;
using namespace std::chrono_literals;

namespace {

// The form a marker has after without_times: the second stamp stood right before the colon.
const std::string kStartMarker =
    " [F] [System -  - System] : "
    "***************************Starting logging***************************************";
const std::string kEndMarker =
    " [F] [System -  - System] : "
    "***************************End logging***************************************";

// A marker line carries a second time stamp in its message; this drops both.
std::string without_times(const std::string& line) {
  // A line without a valid stamp comes back with a "bad time stamp" prefix, so the comparison
  // fails and shows the line.
  std::string rest = without_time(line);
  const std::string marker_pair = "[System -  - System] ";
  size_t message = rest.find(marker_pair);
  // Erases the 12 characters only if they form a time stamp; another text under the System pair
  // stays as it is.
  if (message != std::string::npos && starts_with_time(rest.substr(message + marker_pair.size())))
    rest.erase(message + marker_pair.size(), 12);
  return rest;
}

// Runs work on a thread of its own and waits for it with a bound.
void run_on_thread(std::function<void()> work) {
  auto done = std::async(std::launch::async, std::move(work));
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  // Rethrows in the calling thread whatever exception the work ended with.
  done.get();
}

uint32_t own_handle() { return static_cast<uint32_t>(::gettid()); }

class OrvLogTest : public ::testing::Test {
protected:
  // Undoes configurations a test left open; calls at a count of 0 change nothing. This body runs
  // before temp is destroyed, so the log is stopped before its directory is removed.
  ~OrvLogTest() override {
    for (int i = 0; i < 8; ++i) orvlog_cleanup();
  }
  // The default size of 1 MiB keeps a test's lines in slot 0, the one slot that lines() reads.
  void configure(int level, int count = 2, int size = 1 << 20) {
    orvlog_configure(temp.dir().c_str(), "test", ".log", level, count, size);
  }
  std::string slot(int index) const { return temp.file("test_" + std::to_string(index) + ".log"); }
  // Every line of slot 0 without its time stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const std::string& line : read_lines(slot(0))) result.push_back(without_times(line));
    return result;
  }

  TempDir temp;
};

TEST_F(OrvLogTest, NothingHappensWithoutAConfiguredLog) {
  orvlog_cleanup();
  orvlog_status("M", "f()", "before");
  orvlog_setlevel("M", "f()", 1);
  orvlog_set_global_level(1);
  orvlog_enable_thread_mapping(true);
  orvlog_set_thread_context("ctx");
  EXPECT_TRUE(std::filesystem::is_empty(temp.dir()));

  configure(3);
  orvlog_cleanup();
  orvlog_status("M", "f()", "after");
  orvlog_cleanup();  // at a count of 0: changes nothing
  EXPECT_EQ(lines(), (std::vector<std::string>{kStartMarker, kEndMarker}));
}

TEST_F(OrvLogTest, ConfigurationIsReferenceCounted) {
  configure(3);
  // Raises the count to 2, so the first cleanup below leaves the log running and the second one
  // stops it.
  orvlog_configure(temp.dir().c_str(), "other", ".txt", 1, 1, 0);  // only counts
  orvlog_debug("M", "f()", "below the first configuration's level");
  orvlog_cleanup();
  orvlog_status("M", "f()", "still open");
  orvlog_cleanup();
  orvlog_status("M", "f()", "closed");
  EXPECT_EQ(lines(), (std::vector<std::string>{kStartMarker, " [I] [M -  - f] still open",
                                               kEndMarker}));
  EXPECT_FALSE(exists(temp.file("other_0.txt")));

  // A new configuration starts a new log with its own arguments.
  orvlog_configure(temp.dir().c_str(), "other", ".txt", 1, 1, 0);
  orvlog_detail_debug("M", "f()", "new log");
  orvlog_cleanup();
  // The start marker, the one line and the end marker. The detailed debug line passes because this
  // time the level of 1 is taken over.
  EXPECT_EQ(read_lines(temp.file("other_0.txt")).size(), 3u);
}

TEST_F(OrvLogTest, FiltersByGlobalAndPairLevels) {
  configure(3);
  orvlog_detail_debug("M", "f", "z");
  orvlog_debug("M", "f", "d");
  orvlog_status("M", "f", "i");
  orvlog_warning("M", "f", "w");
  orvlog_error("M", "f", "e");
  // From here the pair's own level decides: status (3) would pass the global 3 but is dropped by
  // the pair's 5. The key ignores case, yet a written line shows the caller's spelling, as in "[m
  // -  - F]".
  orvlog_setlevel("M", "f", 5);
  orvlog_status("m", "F", "dropped: the pair key ignores letter case");
  orvlog_error("m", "F", "pair error");
  orvlog_status("M", "g", "other pair, global level");
  orvlog_setlevel("m", "F", 1);  // the same key, changed
  orvlog_debug("M", "f", "pair debug");
  orvlog_set_global_level(5);
  orvlog_status("M", "g", "dropped by the global level");
  // The log is still running, so no end marker is expected, and the lines must be in the file
  // without waiting for a cleanup.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         kStartMarker,
                         " [I] [M -  - f] i",
                         " [W] [M -  - f] w",
                         " [E] [M -  - f] e",
                         " [E] [m -  - F] pair error",
                         " [I] [M -  - g] other pair, global level",
                         " [D] [M -  - f] pair debug",
                     }));
}

// Checks that a pair's level overrides the global one in both directions: with global 6 and pair 1
// a level 2 line is enabled, and with pair 7 even level 6 is not, while the neighbouring pair
// still follows the global level.
TEST_F(OrvLogTest, TheLevelQueryAnswersAsTheWritersFilter) {
  EXPECT_FALSE(orvlog_is_enabled("M", "f", 6));  // no log configured
  configure(3);
  struct Query {
    const char* module;
    const char* submodule;
    int level;
    bool enabled;
  };
  const auto check = [](std::initializer_list<Query> queries) {
    for (const Query& q : queries)
      EXPECT_EQ(q.enabled, orvlog_is_enabled(q.module, q.submodule, q.level))
          << q.module << " - " << q.submodule << " at " << q.level;
  };
  check({{"M", "f", 3, true}, {"M", "f", 2, false}, {nullptr, nullptr, 5, true}});
  orvlog_setlevel("M", "f", 1);
  check({{"m", "F", 1, true}, {"M", "g", 1, false}, {"M", "g", 3, true}});
  orvlog_set_global_level(6);
  check({{"M", "f", 2, true}, {"M", "g", 5, false}, {"M", "g", 6, true}});
  orvlog_setlevel("M", "f", 7);
  check({{"M", "f", 6, false}, {"M", "g", 6, true}});
  // The same query was true just before, so the answer changes because the log has stopped and not
  // because of a threshold.
  orvlog_cleanup();
  check({{"M", "g", 6, false}});
}

// Lines show just "a::f" for both overloads, but the level is kept under the full signature, so
// silencing f(int) leaves f(char) alone.
TEST_F(OrvLogTest, PairKeyUsesTheWholeSignature) {
  configure(3);
  orvlog_setlevel("M", "void a::f(int)", 5);
  orvlog_status("M", "void a::f(char)", "another overload keeps the global level");
  orvlog_status("M", "VOID A::F(INT)", "dropped");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         kStartMarker, " [I] [M -  - a::f] another overload keeps the global level"}));
}

// Markers have level 6, below the threshold of 7, so they are filtered like other lines.
TEST_F(OrvLogTest, LevelSevenSilencesEvenTheMarkers) {
  configure(7);
  orvlog_error("M", "f", "e");
  orvlog_cleanup();
  EXPECT_EQ(read_file(slot(0)), "");
}

TEST_F(OrvLogTest, MarkersFollowTheSystemPairLevel) {
  configure(3);
  // The start marker is already written at this point, so the new level can hold back the end
  // marker alone.
  orvlog_setlevel("system", "SYSTEM", 7);
  orvlog_cleanup();
  EXPECT_EQ(lines(), std::vector<std::string>{kStartMarker});
}

TEST_F(OrvLogTest, ThreadContexts) {
  configure(3);
  const uint32_t main_thread = own_handle();
  orvlog_status("M", "f", "mapping off");
  orvlog_enable_thread_mapping(true);
  orvlog_status("M", "f", "main is not mapped");

  // A parent without a text: the mapped thread shows its own handle.
  const uint32_t lone_parent = 0x7fffffff;
  uint32_t first_worker = 0;
  run_on_thread([&] {
    // Filled in on the worker and read for the expected text afterwards; run_on_thread waits for
    // the worker, so the two accesses do not overlap.
    first_worker = own_handle();
    orvlog_map_thread(&first_worker, lone_parent);
    orvlog_status("M", "f", "worker of a parent without text");
    // The kernel may give the number of a finished thread to a new one, which would then inherit
    // this mapping if it stayed.
    orvlog_map_thread(&first_worker, 0);
  });

  // After the parent names its context, threads mapped to it show that text, as do threads
  // mapped to those (the id is inherited).
  orvlog_set_thread_context("main context");
  orvlog_set_thread_context("second text is ignored");
  run_on_thread([&] {
    uint32_t child = own_handle();
    orvlog_map_thread(&child, main_thread);
    orvlog_status("M", "f", "child");
    // The child waits here until the grandchild is done, so its handle stays in use while the
    // grandchild is mapped to it.
    run_on_thread([&] {
      uint32_t grandchild = own_handle();
      orvlog_map_thread(&grandchild, child);
      orvlog_status("M", "f", "grandchild");
    });
  });
  orvlog_status("M", "f", "main is still not mapped");
  // A null handle is ignored.
  orvlog_map_thread(nullptr, 1);

  EXPECT_EQ(lines(), (std::vector<std::string>{
                         kStartMarker,
                         " [I] [M -  - f] mapping off",
                         " [I] [M -  - f] main is not mapped",
                         " [I] [M - " + std::to_string(first_worker) +
                             " - f] worker of a parent without text",
                         " [I] [M - main context - f] child",
                         " [I] [M - main context - f] grandchild",
                         " [I] [M -  - f] main is still not mapped",
                     }));
}

TEST_F(OrvLogTest, LongAndNullTextsAreWrittenSafely) {
  configure(1);
  const std::string huge(100000, 'm');
  orvlog_setlevel(huge.c_str(), huge.c_str(), 1);
  orvlog_status(huge.c_str(), huge.c_str(), "%s", huge.c_str());
  orvlog_set_thread_context(nullptr);
  orvlog_status(nullptr, nullptr, "null module");
  // Null texts form the empty pair, which can have a level like any other; at 5 it drops the
  // status line that follows.
  orvlog_setlevel(nullptr, nullptr, 5);
  orvlog_status(nullptr, nullptr, "dropped");
  orvlog_status("M", "f", nullptr);
  std::vector<std::string> written = lines();
  // The start marker, the huge line, the null module line and the line with a null format.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[1], " [I] [" + huge + " -  - " + huge + "] " + huge);
  EXPECT_EQ(written[2], " [I] [ -  - ] null module");
  EXPECT_EQ(written[3], " [I] [M -  - f] ");
}

TEST_F(OrvLogTest, UnwritableDirectoryFallsBackToStandardOutput) {
  // Capturing has to begin before the log is configured, because configuring already writes the
  // start marker.
  testing::internal::CaptureStdout();
  orvlog_configure(temp.file("missing/").c_str(), "test", ".log", 3, 2, 10240);
  orvlog_status("M", "f", "to stdout");
  orvlog_cleanup();
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> printed;
  for (std::string line; std::getline(out, line);) printed.push_back(without_times(line));
  EXPECT_EQ(printed, (std::vector<std::string>{kStartMarker, " [I] [M -  - f] to stdout",
                                               kEndMarker}));
}

// Every line of every file of the ring is one whole line of one writer.
void expect_whole_lines(const std::vector<std::string>& paths) {
  auto whole = [](const std::string& line) {
    std::string rest = without_times(line);
    if (rest == kStartMarker || rest == kEndMarker) return true;
    size_t tail = rest.find(" -  - work] line ");
    return rest.starts_with(" [I] [W") && tail != std::string::npos &&
           rest.ends_with(" payload xxxxxxxxxxxxxxxx");
  };
  for (const std::string& path : paths) {
    std::string content = read_file(path);
    // Checked apart from the lines, since getline also returns a last line that lacks its newline.
    EXPECT_TRUE(content.empty() || content.back() == '\n') << path;
    for (const std::string& line : read_lines(path)) ASSERT_TRUE(whole(line)) << path << ": " << line;
  }
}

// The module "W" plus number and the function name "work" are what expect_whole_lines looks for,
// so the two have to be changed together.
void write_lines(int writer, int count) {
  const std::string module = "W" + std::to_string(writer);
  for (int i = 0; i < count; ++i)
    orvlog_status(module.c_str(), "void work()", "line %d payload %s", i, "xxxxxxxxxxxxxxxx");
}

TEST_F(OrvLogTest, ConcurrentWritersNeverInterleave) {
  // 16000 lines of under 100 bytes stay far below 64 MiB. The single file does not start afresh,
  // and the exact count below can hold: 8 * 2000 lines plus two markers.
  configure(3, 1, 64 << 20);
  constexpr int kWriters = 8, kLines = 2000;
  std::vector<std::future<void>> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(std::async(std::launch::async, write_lines, w, kLines));
  for (auto& writer : writers) ASSERT_EQ(writer.wait_for(60s), std::future_status::ready);
  orvlog_cleanup();
  expect_whole_lines({slot(0)});
  EXPECT_EQ(read_lines(slot(0)).size(), size_t{kWriters * kLines + 2});
}

TEST_F(OrvLogTest, WritersRacingCleanupAndRollingStaySafe) {
  constexpr int kWriters = 6;
  std::atomic<bool> stop{false};
  std::atomic<int> batches{0};
  std::vector<std::future<void>> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.push_back(std::async(std::launch::async, [w, &stop, &batches] {
      while (!stop) {
        write_lines(w, 20);
        // Changes the level table while other threads write. The value equals the global level, so
        // it does not alter which lines pass.
        orvlog_setlevel("W0", "void work()", 3);
        ++batches;
      }
    }));
  // Small files so that the ring rolls while the log is started and stopped under the writers;
  // each round lasts until the writers have finished a batch inside it.
  for (int round = 0; round < 200; ++round) {
    configure(3, 3, 10240);
    const int seen = batches;
    // Bounds the wait, so a round ends even if no writer finishes a batch.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (batches == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    orvlog_cleanup();
  }
  // Must come before the waits below, as the writers loop until they see it.
  stop = true;
  for (auto& writer : writers) ASSERT_EQ(writer.wait_for(60s), std::future_status::ready);
  // Lines written while the log was stopped are dropped and rolling discards older ones, so the
  // number of lines is open and just their shape is checked.
  expect_whole_lines({slot(0), slot(1), slot(2)});
}

}  // namespace
