// The launch's readings of its command line and settings: the protocol version, the log level
// names, the numeric version, the command line and the disconnection texts.

#include <gtest/gtest.h>

#include <QDir>

#include "app/Application/PrlLaunchOptions.h"
#include "app/Application/PrlMainController.h"
#include "kalo/Core/KALOErrors.h"
#include "nyx/Errors/NyxError.h"
#include "platform/appframe/Values.h"

// The order of the two steps matters: 65536 is cut to 0 and then raised to 16. Raised first, it
// would pass as large enough and then be cut to 0, below the lowest version.
TEST(LaunchTest, ProtocolVersionIsCutToSixteenBitsThenRaisedToTheLowest)
{
    struct Case {
        quint32 preference;
        // The rows sit on both edges: 15 is raised to 16 and 17 is kept, while 65553, which is
        // 65536 + 17, loses its upper half and gives 17 as well.
        quint16 version;
    } const cases[] = {{0, 16}, {15, 16}, {16, 16}, {17, 17}, {65536, 16}, {65552, 16}, {65553, 17}, {0xFFFFFFFF, 0xFFFF}};
    for (Case const& c : cases)
        EXPECT_EQ(PrlProtocolVersion(c.preference), c.version) << c.preference;
}

TEST(LaunchTest, LogLevelNamesMatchExactlyAndAnythingElseIsOff)
{
    struct Case {
        char const* name;
        // The comparison minds case, so Debug is as unknown as detailed, and an unknown or empty
        // name turns logging off instead of falling back to some louder level.
        NyxLogLevel level;
    } const cases[] = {{"all", NyxLogLevel::All},     {"debug", NyxLogLevel::Debug}, {"info", NyxLogLevel::Info},
                       {"warn", NyxLogLevel::Warn},   {"error", NyxLogLevel::Error}, {"fatal", NyxLogLevel::Fatal},
                       {"off", NyxLogLevel::Off},     {"Debug", NyxLogLevel::Off},   {"", NyxLogLevel::Off},
                       {"detailed", NyxLogLevel::Off}};
    for (Case const& c : cases)
        EXPECT_EQ(PrlMainController::loggingLevelForName(QString::fromLatin1(c.name)), c.level) << c.name;
}

TEST(LaunchTest, NumericVersionKeepsTheLeadingNumbersAndAddsTheBuild)
{
    // Reading stops at the first character that fits no number, so 3.0.1b2 gives 3, 0 and 1.
    // Missing places are filled with zeros, up to three, and the build is the fourth.
    EXPECT_EQ(PrlMainController::numericVersionString(QStringLiteral("3.0.1b2"), QStringLiteral("482")), "3.0.1.482");
    EXPECT_EQ(PrlMainController::numericVersionString(QStringLiteral("3"), QStringLiteral("7")), "3.0.0.7");
    EXPECT_EQ(PrlMainController::numericVersionString(QStringLiteral("beta"), QStringLiteral("1")), "0.0.0.1");
}

TEST(LaunchTest, CommandLineReadsItsOptionsLinksFilesAndPreferencePairsAndRefusesWhatItCannotUse)
{
    using Request = PrlLaunchOptions::Request;
    // File arguments come back as absolute paths, so relative ones are expected under the folder
    // the tests run in.
    QString const here = QDir::current().absolutePath();
    // A row holds the arguments and what parsing must make of them. A word with one dash is a
    // preference's name and takes the next argument as its value, even one that looks like an
    // option: in the LogLevel row --no-auto-login is the value of -NoAutoLogin and leaves the flag
    // off. After a bare -- everything is a file. A link's scheme is recognised in capitals too.
    struct Case {
        QStringList arguments;
        Request request;
        QString error;  // a word of it; empty: accepted
        QStringList urls, files, preferences;
        bool noAutoLogin;
    } const cases[] = {
        {{"--help"}, Request::Help, {}, {}, {}, {}, false},
        {{"-h", "kalor:im?to=bob"}, Request::Help, {}, {"kalor:im?to=bob"}, {}, {}, false},
        {{"--version"}, Request::Version, {}, {}, {}, {}, false},
        {{"--frob"}, Request::Run, "Unknown option 'frob'", {}, {}, {}, false},
        {{"-x"}, Request::Run, "-x needs a value", {}, {}, {}, false},
        {{"--snapshot-dir"}, Request::Run, "Missing value after '--snapshot-dir'", {}, {}, {}, false},
        {{"--quit-after", "soon"}, Request::Run, "--quit-after needs a positive number", {}, {}, {}, false},
        {{"--quit-after", "0"}, Request::Run, "--quit-after needs a positive number", {}, {}, {}, false},
        {{"--demo-message", "echo"}, Request::Run, "--demo-message needs a friend and a text", {}, {}, {}, false},
        {{"--demo-message", " :hi"}, Request::Run, "--demo-message needs a friend and a text", {}, {}, {}, false},
        {{"-LogLevel", "debug", "-NoAutoLogin", "--no-auto-login"}, Request::Run, {}, {}, {},
         {"-LogLevel", "debug", "-NoAutoLogin", "--no-auto-login"}, false},
        {{"KALOR:sendim?id=bob", "--no-auto-login", "old.orvchat", "/tmp/x.prlStyle"}, Request::Run, {},
         {"KALOR:sendim?id=bob"}, {here + "/old.orvchat", "/tmp/x.prlStyle"}, {}, true},
        {{"--", "--odd.orvchat"}, Request::Run, {}, {}, {here + "/--odd.orvchat"}, {}, false},
    };
    for (Case const& c : cases) {
        std::string const line = c.arguments.join(u' ').toStdString();
        PrlLaunchOptions const options = PrlLaunchOptions::parse(c.arguments);
        // For a refused command line just the error is compared; the other fields of such a row
        // are placeholders.
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(options.error.contains(c.error)) << line << ": " << options.error.toStdString();
            continue;
        }
        EXPECT_EQ(options.error, QString()) << line;
        EXPECT_EQ(options.request, c.request) << line;
        EXPECT_EQ(options.urls, c.urls) << line;
        EXPECT_EQ(options.files, c.files) << line;
        EXPECT_EQ(options.preferences, c.preferences) << line;
        EXPECT_EQ(options.noAutoLogin, c.noAutoLogin) << line << ": a value of a preference pair is not an option";
    }
}

TEST(LaunchTest, DemoOptionsAreTakenWithTheirValues)
{
    // Covers both ways of giving a value, as the next argument and after an equals sign. The demo
    // message is split at its first colon, so echo:hi: there is the friend echo and the text hi:
    // there, with the second colon kept.
    PrlLaunchOptions const options = PrlLaunchOptions::parse(
        {QStringLiteral("--snapshot-dir"), QStringLiteral("shots"), QStringLiteral("--quit-after=30"), QStringLiteral("--demo-message"),
         QStringLiteral("echo:hi: there")});
    EXPECT_EQ(options.error, QString());
    EXPECT_EQ(options.demo.snapshotDir, QDir(QStringLiteral("shots")).absolutePath());
    EXPECT_EQ(options.demo.quitAfter, 30);
    EXPECT_EQ(options.demo.demoFriend, QStringLiteral("echo"));
    EXPECT_EQ(options.demo.demoText, QStringLiteral("hi: there"));
    // An ordinary option must not switch the demo on by itself.
    EXPECT_FALSE(PrlLaunchOptions::parse({QStringLiteral("--no-auto-login")}).demo.isActive());
}

TEST(LaunchTest, DisconnectionTextIsTheMostSpecificTheErrorAllows)
{
    QString const otherPlace = QStringLiteral("You have been signed out because you signed in on a different computer or device.");
    QString const server = QStringLiteral("It appears that you have lost your connection to the server.");
    QString const network = QStringLiteral("It appears you were disconnected because you lost your network connection.  "
                                           "Please check your network connection and try reconnecting.");
    // Being signed in elsewhere has its own text, which wins even over a message from the server.
    // Any other error shows the server's message if there is one that is not empty. A message that
    // comes with an empty error is ignored, and what remains depends on whether the network is up.
    QVariant const elsewhere = appframe::boxed(NyxError(KALO_LoginAtOtherPlace));
    QVariant const failed = appframe::boxed(NyxError(KALO_InvalidLoginCredentials));
    struct Case {
        QVariantMap info;
        bool networkUp;
        QString text;
    } const cases[] = {
        {{{"Error", elsewhere}, {"ErrorMessage", "maintenance"}}, true, otherPlace},
        {{{"Error", failed}, {"ErrorMessage", "maintenance"}}, true, QStringLiteral("Server Error: maintenance.")},
        {{{"Error", failed}, {"ErrorMessage", ""}}, true, server},
        {{{"Error", failed}}, false, network},
        {{{"Error", appframe::boxed(NyxError())}, {"ErrorMessage", "ignored"}}, true, server},
        {{}, false, network},
        {{}, true, server},
    };
    for (Case const& c : cases)
        EXPECT_EQ(PrlMainController::disconnectionText(c.info, c.networkUp), c.text) << c.info.keys().join(',').toStdString();
}

TEST(LaunchTest, TrustedCertificatesFileThatCannotBeReadIsReportedAndNoneIsNoChange)
{
    // The returned string is the problem to report: with no file configured there is nothing to
    // load and so nothing to report.
    EXPECT_EQ(PrlTrustConfiguredCertificates(QString()), QString());
    EXPECT_FALSE(PrlTrustConfiguredCertificates(QStringLiteral("/nonexistent/authority.pem")).isEmpty());
    EXPECT_TRUE(PrlTrustConfiguredCertificates(QStringLiteral("~/nonexistent.pem")).contains(QDir::homePath()))
        << "a path under the home folder is read there";
}
