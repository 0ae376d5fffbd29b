/*
 * Tests two file appenders: one that keeps adding to a single file, and one that spreads lines
 * over a ring of numbered files with a size limit. Most tests append ready-made bytes, which need
 * no layout, and read the files back from a scratch directory. The ring fixture works out the
 * expected file names itself and can leave older files of chosen ages, because last-write times
 * decide where a new ring begins.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "NyxLogFileTestSupport.h"
#include "nyx/Errors/NyxException.h"

namespace {

using namespace nyxlogtest;
using filestest::ScratchDirectory;
namespace fs = std::filesystem;
using Level = NyxLogLevel;

NyxSharedPtr<NyxPath> pathOf(std::string const& text) { return new NyxPath(filestest::str(text)); }

// The bytes are passed on exactly as given, so the caller supplies the line feed; no terminating
// zero is added to the buffer.
NyxSharedPtr<NyxBuffer<char> const> line(std::string const& text) {
    NyxSharedPtr<NyxBuffer<char>> bytes(new NyxBuffer<char>());
    bytes->append(text.data(), static_cast<std::uint32_t>(text.size()));
    return bytes;
}

class NyxLogFileAppenderTest : public LogFilesTest {};

// The file is read while the appender is still open, so each line has to be in the file by the
// time the logging call returns. The debug line is stopped by the root's level Info.
TEST_F(NyxLogFileAppenderTest, WritesEveryLineInOrderToAFileItCreates) {
    std::string const path = scratch.at("logs/net.log");
    NyxSharedPtr<NyxLogFileAppender> file(new NyxLogFileAppender(str("file"), pathOf(path)));
    file->setLayout(new NyxLogSimpleLayout());
    NyxSharedPtr<NyxLogLogger> root = NyxLog::rootLogger();
    root->setLevel(Level::Info);
    root->addAppender(file);
    root->info(str("first"));
    root->warn(str("second"));
    root->debug(str("dropped"));
    EXPECT_EQ(ScratchDirectory::read(path), "first\nsecond\n");
    EXPECT_EQ(text(file->name()), "file");
}

// Log lines are plain bytes: first bytes that look like a byte-order mark of another encoding
// (a line that began "+/v8", a stray UTF-16 file) must not stop later lines.
TEST_F(NyxLogFileAppenderTest, AnExistingFileIsContinuedAtItsEnd) {
    // The last literal is split in two because a hex escape takes in every hex digit that follows,
    // and the "e" of "earlier" is one.
    for (std::string const earlier : {"earlier\n", "+/v8-earlier\n", "\xFF\xFE" "earlier\n"}) {
        std::string const path = scratch.write("old.log", earlier);
        NyxLogFileAppender file(str(""), pathOf(path));
        file.append(line("later\n"));
        EXPECT_EQ(ScratchDirectory::read(path), earlier + "later\n");
    }
}

// The file is opened by the first line, not by the options, so directory and name can be set one
// after the other. The check between them proves that no file exists yet.
TEST_F(NyxLogFileAppenderTest, OptionsNameTheFileBeforeTheFirstLine) {
    NyxSharedPtr<NyxLogAppender> file = NyxLogAppenderFactory::createAppender("NyxLogFileAppender");
    ASSERT_TRUE(file);
    file->setOption(str("filepath"), filestest::str(scratch.at("x")));
    file->setOption(str("FileName"), str("a.log"));
    EXPECT_FALSE(fs::exists(scratch.at("x/a.log")));
    file->append(line("one\n"));
    EXPECT_EQ(ScratchDirectory::read(scratch.at("x/a.log")), "one\n");
    EXPECT_THROW(file->setOption(str("size"), str("1")), NyxFatalException);
}

// For the single file, close is final. The ring behaves differently: a line after close opens its
// next file.
TEST_F(NyxLogFileAppenderTest, LinesAfterCloseAreDropped) {
    std::string const path = scratch.at("f.log");
    NyxLogFileAppender file(str(""), pathOf(path));
    file.append(line("kept\n"));
    file.close();
    file.append(line("dropped\n"));
    EXPECT_EQ(ScratchDirectory::read(path), "kept\n");
}

// "plain" is an ordinary file, so no path below it can be opened, whatever rights the user running
// the test has. The capture starts before the appender is built, and the flush afterwards has to
// cope with a file that never opened.
TEST_F(NyxLogFileAppenderTest, AFileThatCannotBeOpenedIsReportedAndItsLinesDropped) {
    scratch.write("plain", "x");
    std::string const path = scratch.at("plain/f.log");
    StderrCapture capture;
    NyxLogFileAppender file(str(""), pathOf(path));
    file.append(line("lost\n"));
    file.flush();
    std::string const output = capture.finish();
    EXPECT_NE(output.find("Unable to open log file " + path), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(NyxLogFileAppenderTest, FactoryKnowsTheClassesByBothNames) {
    EXPECT_TRUE(NyxLogAppenderFactory::createAppender(typeid(NyxLogFileAppender))
                    .dynamicCast<NyxLogFileAppender>());
    // The number is the length of the class name, as in the run-time type names of GCC and Clang:
    // NyxLogFileAppender has 18 characters, the rolling one 25 and the filter 20.
    EXPECT_TRUE(NyxLogAppenderFactory::createAppender("18NyxLogFileAppender")
                    .dynamicCast<NyxLogFileAppender>());
    EXPECT_TRUE(NyxLogAppenderFactory::createAppender("NyxLogRollingFileAppender")
                    .dynamicCast<NyxLogRollingFileAppender>());
    EXPECT_TRUE(NyxLogAppenderFactory::createAppender("25NyxLogRollingFileAppender")
                    .dynamicCast<NyxLogRollingFileAppender>());
    EXPECT_TRUE(NyxLogAppenderFactory::createAppender("NyxLogFilterAppender")
                    .dynamicCast<NyxLogFilterAppender>());
    EXPECT_TRUE(NyxLogAppenderFactory::createAppender("20NyxLogFilterAppender")
                    .dynamicCast<NyxLogFilterAppender>());
}

class NyxLogRollingFileAppenderTest : public LogFilesTest {
protected:
    // Makes an appender for app1.log, app2.log and so on in the scratch directory. The size limit
    // is in units of 1024 bytes, and the header is written with a line end at the top of each
    // file.
    NyxSharedPtr<NyxLogRollingFileAppender> ring(unsigned int kilobytes, unsigned short files,
                                                 char const* header = "HDR") {
        return new NyxLogRollingFileAppender(str("ring"), str("app"), str("log"),
                                             pathOf(scratch.root()), kilobytes, files, str(header));
    }
    // Indexes start at 1, so a ring of three uses app1.log to app3.log.
    std::string file(int index) const { return scratch.at("app" + std::to_string(index) + ".log"); }
    // The names of the ring's files that exist, in index order.
    std::vector<int> existing(int upTo) const {
        // upTo may be larger than the ring, which lets a test notice files that should not be
        // there.
        std::vector<int> found;
        for (int i = 1; i <= upTo; ++i)
            if (fs::exists(file(i)))
                found.push_back(i);
        return found;
    }
    // Leaves files with last-write times one second apart, oldest first.
    void leaveFiles(std::vector<int> const& indexes) {
        // Starting an hour back keeps these files older than those the test goes on to write, and
        // the set times make the order certain even when files are written within one clock tick.
        // Age follows the order of the list, not the index: {2, 1} makes file 2 the older.
        auto time = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (int index : indexes) {
            scratch.write(fs::path(file(index)).filename().string(),
                          "old " + std::to_string(index));
            fs::last_write_time(file(index), time += std::chrono::seconds(1));
        }
    }
};

// In a ring of three, 0 leads to 1 and 3 goes back to 1.
TEST_F(NyxLogRollingFileAppenderTest, IndexesWrapFromTheLastToTheFirst) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(1, 3);
    std::vector<unsigned short> next;
    for (unsigned short i : {0, 1, 2, 3})
        next.push_back(appender->getNextFileIndex(i));
    EXPECT_EQ(next, (std::vector<unsigned short>{1, 2, 3, 1}));
}

// One case of the naming test: the two parts given to the appender and the name expected for the
// file with index 2.
struct Naming {
    char const* filename;
    char const* extension;
    char const* second;
};
// GoogleTest finds this by the argument's type, which is why it stands in the same namespace as
// Naming. Without it a case would be shown as raw bytes, here pointers that can change from run to
// run.
void PrintTo(Naming const& c, std::ostream* out) {
    *out << '"' << c.filename << "\" \"" << c.extension << '"';
}

class NyxLogRollingNameTest : public NyxLogRollingFileAppenderTest,
                              public ::testing::WithParamInterface<Naming> {};

// The dot is added only when the extension lacks one, so "log" and ".log" both give app2.log.
TEST_P(NyxLogRollingNameTest, NamesJoinDirectoryBaseIndexAndExtension) {
    Naming const& c = GetParam();
    NyxLogRollingFileAppender appender(str(""), str(c.filename), str(c.extension),
                                       pathOf(scratch.root()));
    EXPECT_EQ(text(appender.getLogFile(2)->getPath()), scratch.at(c.second));
}

INSTANTIATE_TEST_SUITE_P(Names, NyxLogRollingNameTest,
                         ::testing::Values(Naming{"app", "log", "app2.log"},
                                           Naming{"app", ".log", "app2.log"},
                                           Naming{"app", "", "app2"},
                                           Naming{"", "txt", "NyxLog2.txt"}));

// Shows the ring's defaults: base name NyxLog, no extension, index 1 first. The leading line feed
// in the file is the line end of a header that has no text.
TEST_F(NyxLogRollingFileAppenderTest, AFactoryMadeRingNeedsOnlyItsDirectory) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender =
        NyxLogAppenderFactory::createAppender("NyxLogRollingFileAppender")
            .dynamicCast<NyxLogRollingFileAppender>();
    ASSERT_TRUE(appender);
    appender->setFilepath(filestest::str(scratch.root()));
    appender->append(line("first\n"));
    EXPECT_EQ(ScratchDirectory::read(scratch.at("NyxLog1")), "\nfirst\n");
}

// Each line has 100 bytes and the limit is 1024. Ten lines make 1000 and leave room, the eleventh
// makes 1100 and still goes into the same file, and the twelfth opens file 2. A line is never
// split between files.
TEST_F(NyxLogRollingFileAppenderTest, ALineThatPassesTheLimitEndsTheFile) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(1, 3);
    std::string const hundred = std::string(99, 'x') + "\n";
    for (int i = 0; i < 12; ++i)
        appender->append(line(hundred));
    std::string eleven;
    for (int i = 0; i < 11; ++i)
        eleven += hundred;
    EXPECT_EQ(ScratchDirectory::read(file(1)), "HDR\n" + eleven);
    EXPECT_EQ(ScratchDirectory::read(file(2)), "HDR\n" + hundred);
}

// Four lines of 256 bytes make exactly 1024, which is not over the limit, so the fifth still goes
// into file 1. The header's line feed is not counted, or the fourth line would already have passed
// the limit with 1025. The file ends with 1 + 5 * 256 = 1281 bytes.
TEST_F(NyxLogRollingFileAppenderTest, ExactlyTheLimitDoesNotRoll) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(1, 3, "");
    std::string const quarter = std::string(255, 'q') + "\n";
    for (int i = 0; i < 5; ++i)
        appender->append(line(quarter));
    EXPECT_EQ(ScratchDirectory::read(file(1)).size(), 1 + 5 * quarter.size());
    appender->append(line("next\n"));
    EXPECT_EQ(ScratchDirectory::read(file(2)), "\nnext\n");
}

// Four lines of 300 bytes pass the limit, so 60 lines fill 15 files and even the ring of four
// wraps several times. The count is taken after each line and up to index 8, so an extra file is
// seen even if it exists only for a while.
TEST_F(NyxLogRollingFileAppenderTest, TheRingKeepsAtMostItsNumberOfFiles) {
    for (unsigned short files : {1, 2, 4}) {
        NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(1, files);
        for (int i = 0; i < 60; ++i) {
            appender->append(line(std::string(299, 'a' + i % 26) + "\n"));
            ASSERT_LE(existing(8).size(), files) << files << " files, line " << i;
        }
        // Closing and then removing the files gives the next, larger ring an empty directory;
        // leftovers would change the index it starts with.
        appender->close();
        for (int i = 1; i <= 8; ++i)
            fs::remove(file(i));
    }
}

// File 3 is the newest, so the ring goes on with 4, which is still free, and the three older files
// stay. The appender is a temporary and is released at the end of its statement, before the file
// is read.
TEST_F(NyxLogRollingFileAppenderTest, StartUpContinuesAfterTheNewestFile) {
    leaveFiles({1, 2, 3});
    ring(1, 4)->append(line("new\n"));
    EXPECT_EQ(ScratchDirectory::read(file(4)), "HDR\nnew\n");
    EXPECT_EQ(existing(4), (std::vector<int>{1, 2, 3, 4}));
}

// Ages run 2, 3, 4, 1 from old to new. The newest in the ring is 1, so the next is 2, which is
// also the oldest. File 7 has the latest time of all, and had it counted, the ring would have
// begun elsewhere.
TEST_F(NyxLogRollingFileAppenderTest, StartUpInAFullRingReplacesTheOldest) {
    leaveFiles({2, 3, 4, 1, 7});
    ring(1, 4)->append(line("new\n"));
    EXPECT_EQ(ScratchDirectory::read(file(2)), "HDR\nnew\n");
    EXPECT_EQ(ScratchDirectory::read(file(1)), "old 1");
    EXPECT_EQ(ScratchDirectory::read(file(3)), "old 3");
    // Index 7 lies outside a ring of four: never found, never deleted.
    EXPECT_EQ(ScratchDirectory::read(file(7)), "old 7");
}

TEST_F(NyxLogRollingFileAppenderTest, AReusedFileIsReplacedWhateverItHeld) {
    leaveFiles({2, 1});
    // The older file, reused next, holds what looks like a UTF-16 byte-order mark.
    auto const time = fs::last_write_time(file(2));
    scratch.write("app2.log", "\xFF\xFE" "stale");
    // Writing the new content made file 2 the newest. Without its old time back, start-up would go
    // on with file 3 and file 2 would never be reused.
    fs::last_write_time(file(2), time);
    ring(1, 3)->append(line("new\n"));
    EXPECT_EQ(ScratchDirectory::read(file(2)), "HDR\nnew\n");
}

// Closing ends the current file but not the ring, so the next line opens the following index and
// file 1 keeps what it had.
TEST_F(NyxLogRollingFileAppenderTest, ALineAfterCloseGoesToTheNextFile) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(1, 3);
    appender->append(line("one\n"));
    appender->close();
    appender->append(line("two\n"));
    EXPECT_EQ(ScratchDirectory::read(file(1)), "HDR\none\n");
    EXPECT_EQ(ScratchDirectory::read(file(2)), "HDR\ntwo\n");
}

TEST_F(NyxLogRollingFileAppenderTest, AnUnwritableDirectoryIsReportedOnce) {
    scratch.write("plain", "x");
    NyxLogRollingFileAppender appender(str(""), str("app"), str("log"), pathOf(scratch.at("plain")),
                                       1, 3);
    StderrCapture capture;
    for (int i = 0; i < 5; ++i)
        appender.append(line("lost\n"));
    std::string const output = capture.finish();
    std::string const report = "Unable to open log file ";
    EXPECT_NE(output.find(report), std::string::npos) << output;
    // The first and the last match are at the same place only if the text occurs once. The check
    // above has to come first, as two failed searches would be equal too.
    EXPECT_EQ(output.find(report), output.rfind(report)) << output;
}

// The new name takes effect in the file names that follow. The directory is refused as an option
// although setFilepath can set it.
TEST_F(NyxLogRollingFileAppenderTest, OnlyTheFilenameIsAnOption) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(1, 3);
    appender->setOption(str("FILENAME"), str("other"));
    EXPECT_EQ(text(appender->getLogFile(1)->getName()), "other1.log");
    EXPECT_THROW(appender->setOption(str("filepath"), str("/tmp")), NyxFatalException);
}

// A file takes 33 lines of 64 bytes, as 32 make exactly 2048 and do not pass the limit. The 200
// lines therefore need 7 of the 50 files, so the ring never wraps and no line is overwritten
// before it is counted.
TEST_F(NyxLogRollingFileAppenderTest, LinesFromManyThreadsStayWhole) {
    NyxSharedPtr<NyxLogRollingFileAppender> appender = ring(2, 50, "");
    std::vector<std::thread> writers;
    // t is captured by value because it changes, and then goes away, while the threads are
    // running. Each thread writes a letter of its own, so a line mixed from two threads stands
    // out.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                appender->append(line(std::string(63, 'a' + t) + "\n"));
        });
    for (std::thread& writer : writers)
        writer.join();
    appender->close();
    int lines = 0;
    for (int index : existing(50)) {
        std::string const content = ScratchDirectory::read(file(index));
        ASSERT_EQ(content.substr(0, 1), "\n");
        // Starts at 1 to pass over the header's line feed. The first letter of each 64-byte piece
        // tells which thread wrote it, and the other 62 letters and the line feed have to agree; a
        // cut-off piece at the end fails as well.
        for (std::size_t at = 1; at < content.size(); at += 64, ++lines)
            ASSERT_EQ(content.substr(at, 64), std::string(63, content[at]) + "\n");
    }
    EXPECT_EQ(lines, 200);
}

}  // namespace
