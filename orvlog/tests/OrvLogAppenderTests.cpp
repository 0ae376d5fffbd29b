/*
 * Drives one OrvLogAppender directly, without the global log, its levels or its markers, and
 * checks the bytes that reach the disk. A test prepares slot files with chosen sizes and
 * modification times, builds an appender over them, writes lines of known length and reads the
 * slots back. Those sizes and times decide which slot is continued and when the ring moves on, so
 * they have to be in place before the appender writes.
 */
#include "orvlog/OrvLogAppender.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "orvlog/tests/LogFiles.h"

using namespace orvlog_test;

namespace {

// Packs its arguments into a va_list, the form the appender takes. Null texts are passed on
// unchanged.
void append(OrvLogAppender& appender, const char* module, const char* submodule,
            const char* context, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  appender.append(module, submodule, context, level, format, args);
  va_end(args);
}

// Writes one line of exactly `length` bytes (layout included) at status level.
void append_sized(OrvLogAppender& appender, size_t length) {
  // The layout takes 29 bytes with its newline, so a length of 100 gives 71 x's. A length below 29
  // would wrap the unsigned subtraction.
  const size_t layout = std::string("00:00:00.000 [I] [M -  - f] \n").size();
  append(appender, "M", "f", "", 3, "%s", std::string(length - layout, 'x').c_str());
}

// Sets access and modification time to a whole second, so the age order of the slots does not
// depend on how fast the test writes them.
void set_modified(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives a test its own directory, so slots left by one test cannot be continued by another. An
// appender made in a test body is destroyed before the fixture removes the directory.
class OrvLogAppenderTest : public ::testing::Test {
protected:
  std::string slot(int index) const { return temp.file("ring_" + std::to_string(index) + ".log"); }
  std::unique_ptr<OrvLogAppender> make(uint32_t count, uint32_t maximum_size = 10240) {
    return std::make_unique<OrvLogAppender>("ring", ".log", temp.dir(), count, maximum_size);
  }

  TempDir temp;
};

TEST_F(OrvLogAppenderTest, LaysOutTheLineByteForByte) {
  auto appender = make(2);
  append(*appender, "ORVCL", "orvcl::smx::event_queue& orvcl::sf::service::get_queue()", "", 5,
         "the service is %s", "corrupted");
  append(*appender, "100%s", "f%d()", "ctx%n", 3, "%d%%", 7);
  append(*appender, "M", "f", "", 42, "odd level");
  append(*appender, nullptr, nullptr, nullptr, 2, nullptr);
  const std::string module(200, 'm'), function(300, 'f');  // longer than a few hundred bytes
  append(*appender, module.c_str(), (function + "()").c_str(), module.c_str(), 4, "long");

  auto lines = read_lines(slot(0));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(without_time(lines[0]),
            " [E] [ORVCL -  - orvcl::sf::service::get_queue] the service is corrupted");
  // Module, context and function name are literal text, even with "%" in them.
  EXPECT_EQ(without_time(lines[1]), " [I] [100%s - ctx%n - f%d] 7%");
  EXPECT_EQ(without_time(lines[2]), " [?] [M -  - f] odd level");
  EXPECT_EQ(without_time(lines[3]), " [D] [ -  - ] ");
  EXPECT_EQ(without_time(lines[4]), " [W] [" + module + " - " + module + " - " + function + "] long");
  // Splitting into lines would hide a missing newline after the last one, so the final byte is
  // checked by itself.
  EXPECT_EQ(read_file(slot(0)).back(), '\n');
}

// The name ends at the first parenthesis and starts after the last space before it: "static void
// a::b(int (*)(char))" gives "a::b". A text without a parenthesis stays whole, and so does one
// whose only parenthesis is its last character.
TEST(OrvLogAppenderFunctionName, IsCutFromTheSignature) {
  struct Case {
    const char* submodule;
    const char* function;
  } cases[] = {
      {"orvcl::smx::event_queue& orvcl::sf::service::get_queue()", "orvcl::sf::service::get_queue"},
      {"prlsdk::fsm::event::api::set_default_ringtone::set_default_ringtone(const prlsdk::string&)",
       "prlsdk::fsm::event::api::set_default_ringtone::set_default_ringtone"},
      {"static void a::b(int (*)(char))", "a::b"},
      {"no parenthesis here", "no parenthesis here"},
      {"(int)", ""},
      {"ends with (", "ends with ("},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OrvLogAppender::function_name(c.submodule), c.function) << c.submodule;
}

// The 5000 asked for is raised to 10240. Were it not, the file would start afresh on the way and
// could not reach 9900 bytes. The line of 400 brings it to 10300, so the next one finds the limit
// reached and leaves a file of 100.
TEST_F(OrvLogAppenderTest, CountZeroIsARingOfOneAndSmallSizesAreRaised) {
  auto appender = make(0, 5000);
  for (int i = 0; i < 99; ++i) append_sized(*appender, 100);  // 9900 bytes: below 10240
  ASSERT_TRUE(exists(slot(0)));
  EXPECT_EQ(std::filesystem::file_size(slot(0)), 9900u);
  // The line that reaches the limit is written whole; the only file then starts afresh.
  append_sized(*appender, 400);
  append_sized(*appender, 100);
  EXPECT_EQ(std::filesystem::file_size(slot(0)), 100u);
  EXPECT_FALSE(exists(slot(1)));
}

TEST_F(OrvLogAppenderTest, RollsAroundTheRingStartingEachSlotAfresh) {
  write_file(slot(0), "");
  write_file(slot(1), "old content of slot one\n");
  // Slot 0 gets the later time, so writing begins there although slot 1 is the one with content.
  set_modified(slot(1), 1000);
  set_modified(slot(0), 2000);
  auto appender = make(2);
  // Fill slot 0 with lines of 1000 bytes; the eleventh crosses 10240 and is written whole.
  for (int i = 0; i < 11; ++i) append_sized(*appender, 1000);
  EXPECT_EQ(std::filesystem::file_size(slot(0)), 11000u);
  append_sized(*appender, 1000);
  EXPECT_EQ(read_file(slot(1)).find("old content"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(slot(1)), 1000u);
  // Slot 1 already holds one line. Ten more make 11000 bytes, and the next line has to go round to
  // slot 0.
  for (int i = 0; i < 10; ++i) append_sized(*appender, 1000);
  append_sized(*appender, 500);  // back in slot 0, started afresh
  EXPECT_EQ(std::filesystem::file_size(slot(1)), 11000u);
  EXPECT_EQ(std::filesystem::file_size(slot(0)), 500u);
}

TEST_F(OrvLogAppenderTest, ContinuesTheMostRecentlyWrittenFile) {
  struct Case {
    time_t slot0_time, slot1_time;
    // With equal times the lower slot is continued.
    int continued;
  } cases[] = {{1000, 2000, 1}, {2000, 1000, 0}, {1000, 1000, 0}};
  for (const Case& c : cases) {
    write_file(slot(0), "slot zero\n");
    write_file(slot(1), "slot one\n");
    set_modified(slot(0), c.slot0_time);
    set_modified(slot(1), c.slot1_time);
    // The temporary appender is gone at the end of this statement, before the slots are read back.
    append(*make(2), "M", "f", "", 3, "next");
    std::string continued = read_file(slot(c.continued));
    // The old text at position 0 shows that the file was appended to and not truncated.
    EXPECT_EQ(continued.find(c.continued ? "slot one\n" : "slot zero\n"), 0u) << c.continued;
    EXPECT_NE(continued.find("[M -  - f] next\n"), std::string::npos) << c.continued;
    EXPECT_EQ(read_file(slot(1 - c.continued)).find("next"), std::string::npos);
  }
}

TEST_F(OrvLogAppenderTest, ANearlyFullFileIsNotContinued) {
  struct Case {
    size_t existing;
    // At 9727 bytes 513 are left to the limit of 10240 and the file is continued; at 9728 just 512
    // are left and the next slot is taken.
    bool continued;
  } cases[] = {{9727, true}, {9728, false}, {20000, false}};
  for (const Case& c : cases) {
    write_file(slot(0), std::string(c.existing, 'x'));
    write_file(slot(1), "stale\n");
    // Slot 0 was written a moment ago, so dating slot 1 back makes slot 0 the candidate for
    // continuing, and its size alone decides the outcome.
    set_modified(slot(1), 1000);
    append(*make(2), "M", "f", "", 3, "next");
    if (c.continued) {
      EXPECT_GT(std::filesystem::file_size(slot(0)), c.existing);
      EXPECT_EQ(read_file(slot(1)), "stale\n");
    } else {
      EXPECT_EQ(std::filesystem::file_size(slot(0)), c.existing);
      EXPECT_EQ(without_time(read_file(slot(1))), " [I] [M -  - f] next\n");
    }
  }
}

TEST_F(OrvLogAppenderTest, WritesToStandardOutputWhenNoFileOpens) {
  OrvLogAppender appender("ring", ".log", temp.file("missing/"), 2, 10240);
  testing::internal::CaptureStdout();
  // The 30000 bytes go well past the size limit, so the fallback has to hold beyond the point
  // where a file would roll.
  for (int i = 0; i < 30; ++i) append_sized(appender, 1000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), 30000u);
  EXPECT_EQ(without_time(out.substr(0, 1000)).substr(0, 16), " [I] [M -  - f] ");
  EXPECT_FALSE(exists(temp.file("missing")));
}

}  // namespace
