#include "nyx/Log/NyxLogPropertyConfigurator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "NyxLogFileTestSupport.h"
#include "nyx/Errors/NyxException.h"

namespace {

using namespace nyxlogtest;
using filestest::ScratchDirectory;
namespace fs = std::filesystem;
using Level = NyxLogLevel;

std::string replaced(std::string text, std::string const& from, std::string const& to) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

class NyxLogPropertyConfiguratorTest : public LogFilesTest {
protected:
    // Writes a property file into the scratch directory, with @DIR@ standing for that directory.
    std::string properties(std::string const& text) {
        return scratch.write("logging.properties", replaced(text, "@DIR@", scratch.root()));
    }
    void configure(std::string const& path) {
        configurator->configure(new NyxPath(filestest::str(path)));
    }

    NyxSharedPtr<NyxLogPropertyConfigurator> configurator = new NyxLogPropertyConfigurator();
};

TEST_F(NyxLogPropertyConfiguratorTest, TheSampleFileBuildsALoggerTree) {
    fs::path const sample = fs::path(NYX_TEST_DATA_DIR) / "logging.properties";
    configure(properties(ScratchDirectory::read(sample.string())));

    NyxSharedPtr<NyxLogLogger> root = NyxLog::rootLogger();
    NyxSharedPtr<NyxLogLogger> service = NyxLog::logger(str("com.kalo.service"));
    NyxSharedPtr<NyxLogLogger> transport = NyxLog::logger(str("com.kalo.transport"));
    root->info(str("root info"));
    root->debug(str("root debug"));
    service->debug(str("service debug"));
    service->info(str("service info"));
    transport->debug(str("transport debug"));
    transport->warn(str("transport warn"));

    EXPECT_EQ(ScratchDirectory::read(scratch.at("main.log")), "root info\ntransport warn\n");
    EXPECT_EQ(ScratchDirectory::read(scratch.at("service/service.log")), "service info\n");
    EXPECT_EQ(transport->level(), Level::Inherit);
    EXPECT_EQ(service->isAdditive(), 0);
}

TEST_F(NyxLogPropertyConfiguratorTest, AttachmentsAreResolvedAfterTheWholeFile) {
    configure(
        properties("nyxlog.logger.root=DEBUG, late\n"
                   "nyxlog.appender.late=NyxLogFileAppender\n"
                   "nyxlog.appender.late.filepath=@DIR@\n"
                   "nyxlog.appender.late.filename=late.log\n"
                   "nyxlog.appender.late=NyxLogConsoleAppender\n"
                   "nyxlog.appender.late.layout=NyxLogSimpleLayout\n"
                   "nyxlog.rootLogger=warn\n"));
    // The named logger "root" took the level; its appenders went to the root logger.
    EXPECT_EQ(NyxLog::logger(str("root"))->level(), Level::Debug);
    NyxLog::rootLogger()->warn(str("to the first appender of that name"));
    EXPECT_EQ(ScratchDirectory::read(scratch.at("late.log")),
              "to the first appender of that name\n");
}

// A first file: the root logger at Info writes bare lines to a.log through appender A.
char const kRootToFileA[] =
    "nyxlog.rootLogger=INFO, A\n"
    "nyxlog.appender.A=NyxLogFileAppender\n"
    "nyxlog.appender.A.filepath=@DIR@\n"
    "nyxlog.appender.A.filename=a.log\n"
    "nyxlog.appender.A.layout=NyxLogSimpleLayout\n";

TEST_F(NyxLogPropertyConfiguratorTest, ASecondFileKeepsWhatTheFirstDefined) {
    configure(properties(kRootToFileA));
    configure(
        properties("nyxlog.appender.A=NyxLogConsoleAppender\n"
                   "nyxlog.logger.other=info, A\n"));
    NyxLog::rootLogger()->info(str("once"));
    NyxLog::logger(str("other"))->info(str("twice"));
    EXPECT_EQ(ScratchDirectory::read(scratch.at("a.log")), "once\ntwice\ntwice\n");
}

TEST_F(NyxLogPropertyConfiguratorTest, ABadSecondFileLeavesTheAppendersInUseAsTheyWere) {
    configure(properties(kRootToFileA));
    EXPECT_THROW(configure(properties("nyxlog.appender.A.level=ERROR\n"
                                      "nyxlog.appender.A.layout=NyxLogStandardLayout\n"
                                      "nyxlog.appender.A.colour=red\n")),
                 NyxFatalException);
    EXPECT_THROW(configure(properties("nyxlog.appender.A.level=ERROR\n"
                                      "nyxlog.appender.A.layout=NyxLogStandardLayout\n"
                                      "nyxlog.logger.y=INFO, B\n")),
                 NyxException);
    NyxLog::rootLogger()->info(str("as before"));
    EXPECT_EQ(ScratchDirectory::read(scratch.at("a.log")), "as before\n");

    configure(properties("nyxlog.appender.A.level=ERROR\n"));
    NyxLog::rootLogger()->info(str("below the new threshold"));
    EXPECT_EQ(ScratchDirectory::read(scratch.at("a.log")), "as before\n");
}

struct BadFile {
    char const* name;
    char const* lastLine;
    char const* message;
    bool fatal;
};
void PrintTo(BadFile const& c, std::ostream* out) { *out << c.name; }

class NyxLogPropertyErrorTest : public NyxLogPropertyConfiguratorTest,
                                public ::testing::WithParamInterface<BadFile> {};

// Every line but the last is good and would change the loggers.
TEST_P(NyxLogPropertyErrorTest, ABadFileLeavesTheLoggersAsTheyWere) {
    BadFile const& c = GetParam();
    NyxSharedPtr<NyxLogLogger> root = NyxLog::rootLogger();
    NyxSharedPtr<RecordingAppender> lines = recorder();
    root->setLevel(Level::Warn);
    root->addAppender(lines);
    std::string const path = properties(std::string("nyxlog.rootLogger=DEBUG, A\n"
                                                    "nyxlog.logger.x=DEBUG, A\n"
                                                    "nyxlog.additivity.x=false\n"
                                                    "nyxlog.appender.A=NyxLogFileAppender\n"
                                                    "nyxlog.appender.A.filepath=@DIR@\n"
                                                    "nyxlog.appender.A.filename=a.log\n") +
                                        c.lastLine);
    std::string message;
    bool fatal = false;
    try {
        configure(path);
    } catch (NyxFatalException const& e) {
        message = text(e.what());
        fatal = true;
    } catch (NyxException const& e) {
        message = text(e.what());
    }
    EXPECT_EQ(message, replaced(c.message, "@FILE@", path));
    EXPECT_EQ(fatal, c.fatal);

    EXPECT_EQ(root->level(), Level::Warn);
    NyxSharedPtr<NyxLogLogger> x = NyxLog::logger(str("x"));
    EXPECT_EQ(x->level(), Level::Inherit);
    EXPECT_EQ(x->isAdditive(), 1);
    x->warn(str("still only here"));
    EXPECT_EQ(lines->lines(), (std::vector<std::string>{"still only here\n"}));
    EXPECT_FALSE(fs::exists(scratch.at("a.log")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, NyxLogPropertyErrorTest,
    ::testing::Values(BadFile{"syntax", "nyxlog.appender.A.layout == NyxLogSimpleLayout\n",
                              "Parsing error at line 7 of @FILE@", false},
                      BadFile{"keywordWithABlank", "\n# fine\nnyxlog.root logger=INFO",
                              "Parsing error at line 9 of @FILE@", false},
                      BadFile{"unknownAppenderClass", "nyxlog.appender.B=NyxLogNoSuchAppender",
                              "Unable to create appender NyxLogNoSuchAppender", false},
                      BadFile{"unknownLayoutClass", "nyxlog.appender.A.layout=nyxlogsimplelayout",
                              "Unable to create layout nyxlogsimplelayout", false},
                      BadFile{"badLevel", "nyxlog.appender.A.level=loud",
                              "Unable to create LogLevel from loud", true},
                      BadFile{"rootWithoutLevel", "nyxlog.rootLogger=, A",
                              "Unable to create LogLevel from ", true},
                      BadFile{"unknownOption", "nyxlog.appender.A.colour=red",
                              "Unable to set appender option colour", true},
                      BadFile{"optionBeforeClass", "nyxlog.appender.B.filename=b.log",
                              "Unable to find appender B", false},
                      BadFile{"undefinedAttachment", "nyxlog.logger.y=INFO, A, B",
                              "Unable to find appender B", false}));

// Text behind a byte-order mark is read in the encoding the mark names; a mark of an encoding
// that cannot be decoded here is a parsing error, not an empty file.
TEST_F(NyxLogPropertyConfiguratorTest, TheByteOrderMarkDecidesHowTheTextIsRead) {
    std::string const utf16 = scratch.write(
        "utf16.properties", std::string("\xFF\xFEn\0y\0x\0l\0o\0g\0.\0l\0o\0g\0g\0e\0r\0."
                                        "\0z\0=\0e\0r\0r\0o\0r\0\n\0",
                                        46));
    configure(utf16);
    EXPECT_EQ(NyxLog::logger(str("z"))->level(), Level::Error);

    std::string const scsu = scratch.write("scsu.properties", "\x0E\xFE\xFFnyxlog.rootLogger=DEBUG\n");
    try {
        configure(scsu);
        ADD_FAILURE() << "accepted a file it could not read";
    } catch (NyxException const& e) {
        EXPECT_EQ(text(e.what()), "Parsing error at line 1 of " + scsu);
    }
    EXPECT_EQ(NyxLog::rootLogger()->level(), Level::Inherit);
}

TEST_F(NyxLogPropertyConfiguratorTest, AMissingFileCannotBeFound) {
    std::string const missing = scratch.at("missing.properties");
    EXPECT_THROW(
        {
            try {
                configure(missing);
            } catch (NyxException const& e) {
                EXPECT_EQ(text(e.what()), "Couldn't find " + missing);
                throw;
            }
        },
        NyxException);
    EXPECT_THROW(configure(scratch.root()), NyxException);
}

TEST_F(NyxLogPropertyConfiguratorTest, ConfiguresWithoutASharedOwner) {
    NyxLogPropertyConfigurator onTheStack;
    onTheStack.configure(new NyxPath(filestest::str(properties("nyxlog.logger.z=error\n"))));
    EXPECT_EQ(NyxLog::logger(str("z"))->level(), Level::Error);
}

}  // namespace
