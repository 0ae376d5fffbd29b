// The single instance with real second processes: this test program started again, as a second
// start of the program, through the test below that only runs in such a child.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/desktop/SingleInstance.h"

using namespace platform::desktop;
using appframe::test::pumpUntil;

namespace {

// Marks a process as the child and carries its arguments, as a JSON array.
char const childVariable[] = "PARLANE_SECOND_START_ARGUMENTS";

// In a child: starts with the arguments the parent gave and ends with the role as exit status.
TEST(SecondStart, HandsOverItsArguments)
{
    // In an ordinary run of all tests the variable is missing, and the test steps aside.
    if (!qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "runs only as the second start of SingleInstanceTest";
    // JSON keeps each argument whole, so "/tmp/a file.txt" arrives as one text despite its space.
    QStringList const arguments = QJsonDocument::fromJson(qgetenv(childVariable)).toVariant().toStringList();
    SingleInstance instance;
    // Leaving at once makes the role the exit status, before GoogleTest can return its own. The
    // parent turns the number back into a Role.
    std::exit(int(instance.start(arguments)));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder stands in for the user's runtime folder, which by the XDG rules is open to
        // its owner alone.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }

    // The role that a second start with the arguments took, while this process serves.
    SingleInstance::Role secondStart(QStringList const& arguments)
    {
        QProcess child;
        // Starting from the current environment hands XDG_RUNTIME_DIR on, so the child looks for
        // the socket in the same folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable),
                           QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SecondStart.HandsOverItsArguments")});
        // The first instance lives in this process and needs the event loop to take the message. A
        // blocking wait would leave the child without an answer.
        EXPECT_TRUE(pumpUntil([&] { return child.state() == QProcess::NotRunning; }));
        return SingleInstance::Role(child.exitCode());
    }

    ScratchFolder runtime;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirArgumentsOverOnceInOrder)
{
    SingleInstance running;
    ASSERT_EQ(running.start({}), SingleInstance::Role::Running);
    QList<QStringList> received;
    QObject::connect(&running, &SingleInstance::argumentsReceived,
                     [&](QStringList const& arguments) { received.append(arguments); });

    QStringList const first{QStringLiteral("kalor://chat?user=anna"), QStringLiteral("/tmp/a file.txt")};
    QStringList const second{QStringLiteral("kalor://call?user=bert")};
    EXPECT_EQ(secondStart(first), SingleInstance::Role::HandedOver);
    EXPECT_EQ(secondStart(second), SingleInstance::Role::HandedOver);
    // The child's end does not by itself show that the signal was emitted, so both deliveries are
    // awaited before comparing.
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 2; }));
    EXPECT_EQ(received, (QList<QStringList>{first, second}));

    QFileInfo const folder(runtime.path("Parlane"));
    // The mask picks out reading by the group and reading or writing by others; the result is 0
    // when none of these is granted.
    EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
}

TEST_F(SingleInstanceTest, RefusesOversizedAndMalformedMessages)
{
    SingleInstance running;
    ASSERT_EQ(running.start({}), SingleInstance::Role::Running);
    int received = 0;
    QObject::connect(&running, &SingleInstance::argumentsReceived, [&] { received++; });

    QJsonArray tooMany;
    // The <= makes one argument more than the limit, the smallest number that must be refused.
    for (int i = 0; i <= SingleInstance::largestArgumentCount; ++i)
        tooMany.append(QStringLiteral("x"));
    // A message is a four-byte big-endian length followed by the body. The length is passed
    // separately so that a case can state a false one; framed("[1,2]", 5) gives the bytes 0, 0, 0,
    // 5 and then the text.
    auto const framed = [](QByteArray const& body, quint32 length) {
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian<quint32>(length, header.data());
        return header + body;
    };
    struct Case {
        char const* name;
        QByteArray message;
    };
    QByteArray const array = QJsonDocument(tooMany).toJson(QJsonDocument::Compact);
    // The first case announces too much but sends two bytes, so it must be refused on the length
    // alone. The others state their true length and fail on the content.
    Case const cases[] = {
        {"length over the limit", framed("[]", quint32(SingleInstance::largestMessage + 1))},
        {"too many arguments", framed(array, quint32(array.size()))},
        {"not an array of texts", framed("[1,2]", 5)},
        {"not JSON", framed("hello", 5)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.message);
        // The instance refuses by hanging up. It serves from this same event loop, so the loop
        // must run while waiting.
        ASSERT_TRUE(pumpUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_EQ(socket.readAll(), QByteArray()) << "no acknowledgement";
    }
    EXPECT_EQ(received, 0);
    // A proper start after all the bad messages shows that none of them stopped the listening.
    EXPECT_EQ(secondStart({QStringLiteral("kalor://after")}), SingleInstance::Role::HandedOver)
        << "the instance still serves";
}

TEST_F(SingleInstanceTest, AStaleSocketIsTakenOver)
{
    {
        // Started and ended once, so that the socket's folder exists before a file is put there.
        SingleInstance gone;
        ASSERT_EQ(gone.start({}), SingleInstance::Role::Running);
    }
    // An instance that was not started still knows the path. The plain file there has no listener
    // behind it, so start() must replace it and not take it for a running program.
    QFile(SingleInstance().socketPath()).open(QIODevice::WriteOnly);  // left behind by a crash
    SingleInstance running;
    EXPECT_EQ(running.start({}), SingleInstance::Role::Running);
}

// Uses no fixture, because SetUp() would set the variable that has to be missing. The role is then
// Failed, distinct from Running and HandedOver.
TEST(SingleInstance, WithoutARuntimeFolderThereIsNoChannel)
{
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance().start({}), SingleInstance::Role::Failed);
}

} // namespace
