// Quitting with an alert up, driven as a user and the desktop do it on the real program under a
// private X server: the busy line of a test call during a call with echo, the text message to a
// number that cannot be placed and the link that no program opened each stay up while the menu's
// Quit, Ctrl+Q, SIGTERM or SIGINT ends the program within 3 seconds, signed off, a call up ended
// with echo told; a quit during the call asks first and Cancel keeps the call. Escape closes a notice whose only button is OK,
// and a call window opens beside the friend list, not over it.

#include "app/tests/RealInputFixture.h"
#include "testing/Slowdown.h"

#include <QFile>
#include <QFileInfo>

#include <sys/types.h>

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputQuit : public RealInput {
protected:
    explicit RealInputQuit(std::string const& screen = "1024x700x24") : RealInput(screen) {}

    // The frame of the smallest window with that title reported after the first `from` lines.
    QRect smallestWindow(QString const& title, qsizetype from)
    {
        readLines();
        QRegularExpression const window(QStringLiteral("^window \"") + QRegularExpression::escape(title) +
                                        QStringLiteral("\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
        QRect smallest;
        for (qsizetype at = from; at < lines.size(); ++at)
            if (QRegularExpressionMatch const m = window.match(lines[at]); m.hasMatch()) {
                QRect const frame(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
                if (smallest.isNull() || frame.width() * frame.height() < smallest.width() * smallest.height())
                    smallest = frame;
            }
        return smallest;
    }

    // Starts the service and the program with an opener of links that finds no program, and waits
    // for the friend list.
    void startWithFriends()
    {
        QString const bin = profile.path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 3\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        programEnvironment.insert(QStringLiteral("PATH"), bin + u':' + qEnvironmentVariable("PATH"));
        programArguments = {QStringLiteral("-LogLevel"), QStringLiteral("info")};  // the network log shows the sign-off
        start();
        ASSERT_FALSE(HasFatalFailure());
        friends = rows(3, 0);
        ASSERT_TRUE(friends.contains(QStringLiteral("echo"))) << "the friend list never showed";
    }

    void choose(QString const& menu, QString const& item)
    {
        ASSERT_TRUE(chooseMenuItemOf(QStringLiteral("Friends"), menu, item)) << menu.toStdString() << " ▸ " << item.toStdString();
    }

    // A call with echo from its conversation's toolbar, connected.
    void callEcho()
    {
        activate(QStringLiteral("Friends"));
        qsizetype mark = lines.size();
        click(friends.value(QStringLiteral("echo")), 1, 2);
        QPoint const voice = placedItem(QStringLiteral("echo"), QStringLiteral("toolbar"), QStringLiteral("Voice  SMS"), mark);
        ASSERT_FALSE(HasFailure()) << "no conversation with echo";
        mark = lines.size();
        click(voice);
        click(centreOf(QStringLiteral("menu"), QStringLiteral("Start Voice Conversation"), mark));
        ASSERT_TRUE(waitFor(QStringLiteral("call \"[^\"]*\" Connected .*"), mark, 30s).hasMatch()) << "the call did not connect";
    }

public:
    // The alerts that are left up when quitting.
    void lineIsBusy()
    {
        callEcho();
        ASSERT_FALSE(HasFatalFailure());
        qsizetype const mark = lines.size();
        choose(QStringLiteral("Parlane"), QStringLiteral("Preferences…"));
        ASSERT_FALSE(HasFatalFailure());
        click(placedItem(QStringLiteral("demo: General"), QStringLiteral("toolbar"), QStringLiteral("Voice  Calls"), mark));
        qsizetype const pane = lines.size();
        ASSERT_TRUE(waitFor(QStringLiteral("window \"demo: Voice  Calls\" .*"), pane, 20s).hasMatch()) << "no Voice & Calls pane";
        click(centreOf(QStringLiteral("button"), QStringLiteral("Make a Test Call"), pane));
        ASSERT_TRUE(waitFor(QStringLiteral("alert \"The line is busy\\.\" .*"), pane, 20s).hasMatch()) << "no busy line";
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), pane, 5s).hasMatch()) << "the alert has not come up";
    }
    void textNotSent()
    {
        qsizetype const mark = lines.size();
        choose(QStringLiteral("File"), QStringLiteral("New Text Message…"));
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*"), mark).hasMatch()) << "no number window";
        type(QStringLiteral("0612345678"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitFor(QStringLiteral("alert \"Text Message Not Sent\" .*"), mark).hasMatch()) << "no notice";
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark, 5s).hasMatch()) << "the notice has not come up";
    }
    void linkNotOpened()
    {
        qsizetype const mark = lines.size();
        choose(QStringLiteral("Help"), QStringLiteral("Parlane Help"));
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QLineEdit No Program Opened the Link\" .*"), mark, 20s).hasMatch()) << "no sheet";
    }

protected:
    // Waits for the program's end; how long it took from now.
    std::chrono::milliseconds ends()
    {
        auto const asked = std::chrono::steady_clock::now();
        appframe::test::pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 20s);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    }

    // Answers the question of a quit during the call.
    void confirmQuitDuringTheCall(qsizetype from)
    {
        ASSERT_TRUE(waitFor(QStringLiteral("alert \"Quit during the call\\?\" .*"), from, 10s).hasMatch()) << "no question";
        ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), from, 5s).hasMatch());
        key(QStringLiteral("Return"));
    }

    QHash<QString, QPoint> friends;
};

enum class Way { Menu, Keys, Term, Interrupt };

struct QuitCase {
    char const* name;
    void (RealInputQuit::*open)();
    Way way;
    bool duringCall;
};

void PrintTo(QuitCase const& c, std::ostream* out) { *out << c.name; }

class RealInputQuitting : public RealInputQuit, public ::testing::WithParamInterface<QuitCase> {};

// The program ends within 3 seconds of the quit with the alert still up, signed off (the
// service saw the sign-off) and with its preferences on disk. The bound stretches in the sanitizer
// builds: there the end runs slower, and the address sanitizer's leak check at exit goes twice over
// a heap that holds the web engine's (its suppressed leaks make the tool look again), which alone
// took a quit during the call past 3 seconds with every core busy.
TEST_P(RealInputQuitting, EndsWithinThreeSecondsSignedOffWithTheAlertUp)
{
    QuitCase const& c = GetParam();
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
    (this->*c.open)();
    ASSERT_FALSE(HasFatalFailure());
    appframe::test::pumpUntil([] { return false; }, 300ms);  // drawn
    screenshot(QStringLiteral("quit-%1-1-up").arg(QString::fromLatin1(c.name)));
    qsizetype const mark = lines.size();
    switch (c.way) {
    case Way::Menu:
        choose(QStringLiteral("Parlane"), QStringLiteral("Quit Parlane"));
        break;
    case Way::Keys:
        key(QStringLiteral("ctrl+q"));
        break;
    case Way::Term:
    case Way::Interrupt:
        ::kill(pid_t(program.processId()), c.way == Way::Term ? SIGTERM : SIGINT);
        break;
    }
    ASSERT_FALSE(HasFatalFailure());
    if (c.duringCall && (c.way == Way::Menu || c.way == Way::Keys)) {
        confirmQuitDuringTheCall(mark);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_LT(ends(), parlane_test::scaled(3s)) << "the program kept running";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile log(profile.path(QStringLiteral("state/Parlane/Logs/prl_network.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray const sent = log.readAll();
    EXPECT_TRUE(sent.contains("Sent: type = 2,")) << "no sign-off was sent: " << sent.right(3000).toStdString();
    EXPECT_TRUE(QFileInfo(profile.path(QStringLiteral("config/Parlane/Preferences/net.parlane.Parlane.plist"))).size() > 0);
    if (c.duringCall) {
        // The call ended with the program: its BYE reached echo, whose answer passed back.
        QFile voice(profile.path(QStringLiteral("demo/voice/kamailio.log")));
        ASSERT_TRUE(voice.open(QIODevice::ReadOnly));
        QByteArray const passed = voice.readAll();
        EXPECT_TRUE(passed.contains("passes request BYE") && passed.contains("passes reply 200 BYE"))
            << "echo was not told of the end: " << passed.right(3000).toStdString();
    }
}

QuitCase const quitCases[] = {
    {"busy-menu", &RealInputQuit::lineIsBusy, Way::Menu, true},
    {"busy-keys", &RealInputQuit::lineIsBusy, Way::Keys, true},
    {"busy-term", &RealInputQuit::lineIsBusy, Way::Term, true},
    {"busy-interrupt", &RealInputQuit::lineIsBusy, Way::Interrupt, true},
    {"text-keys", &RealInputQuit::textNotSent, Way::Keys, false},
    {"text-term", &RealInputQuit::textNotSent, Way::Term, false},
    {"text-interrupt", &RealInputQuit::textNotSent, Way::Interrupt, false},
    {"link-keys", &RealInputQuit::linkNotOpened, Way::Keys, false},
    {"link-term", &RealInputQuit::linkNotOpened, Way::Term, false},
    {"link-interrupt", &RealInputQuit::linkNotOpened, Way::Interrupt, false},
};

INSTANTIATE_TEST_SUITE_P(EachAlertAndWay, RealInputQuitting, ::testing::ValuesIn(quitCases),
                         [](::testing::TestParamInfo<QuitCase> const& info) {
                             return QString::fromLatin1(info.param.name).remove(u'-').toStdString();
                         });

// Escape closes a notice whose only button is OK, modal or a sheet on the call window; the
// menu's Quit during the call asks, and Cancel keeps the call.
TEST_F(RealInputQuit, EscapeClosesANoticeAndCancelKeepsTheCall)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
    // An alert has the program's name for its title on screen.
    auto const escapeCloses = [this](QString const& shot) {
        key(QStringLiteral("Escape"));
        EXPECT_TRUE(reported([] { return windowNamed(QStringLiteral("Parlane")).isNull(); }, 5s)) << "Escape left it up";
        appframe::test::pumpUntil([] { return false; }, 300ms);
        screenshot(shot);
    };
    textNotSent();
    ASSERT_FALSE(HasFatalFailure());
    escapeCloses(QStringLiteral("quit-escape-1-notice"));
    // The refused number stays in its panel to be corrected; Escape there clears it, a second
    // Escape gives the panel up.
    key(QStringLiteral("Escape"));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(reported([] { return windowNamed(QStringLiteral("Send a Text Message")).isNull(); }, 5s))
        << "the number's panel stayed";
    lineIsBusy();
    ASSERT_FALSE(HasFatalFailure());
    escapeCloses(QStringLiteral("quit-escape-2-sheet"));

    qsizetype const mark = lines.size();
    choose(QStringLiteral("Parlane"), QStringLiteral("Quit Parlane"));
    ASSERT_TRUE(waitFor(QStringLiteral("alert \"Quit during the call\\?\" .*"), mark, 10s).hasMatch()) << "no question";
    appframe::test::pumpUntil([] { return false; }, 300ms);
    screenshot(QStringLiteral("quit-escape-3-question"));
    key(QStringLiteral("Escape"));
    appframe::test::pumpUntil([] { return false; }, 2s);
    readLines();
    EXPECT_EQ(program.state(), QProcess::Running) << "Cancel did not keep the program";
    EXPECT_FALSE(lines.mid(mark).contains(QRegularExpression(QStringLiteral("^call \"Conversation Ended\" .*")))) << "the call ended";
}

// The call window of a call with echo from its conversation stands beside the friend list, on a
// small screen and on a large one.
class RealInputCallPlace : public RealInputQuit, public ::testing::WithParamInterface<char const*> {
protected:
    RealInputCallPlace() : RealInputQuit(GetParam()) {}
};

TEST_P(RealInputCallPlace, TheCallWindowOpensBesideTheFriendList)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype const mark = lines.size();
    callEcho();
    ASSERT_FALSE(HasFatalFailure());
    appframe::test::pumpUntil([] { return false; }, 500ms);  // placed and drawn
    QRect const call = smallestWindow(QStringLiteral("echo"), mark);
    QRect const list = windowNamed(QStringLiteral("Friends"));
    screenshot(QStringLiteral("call-beside-list-%1").arg(QString::fromLatin1(GetParam())));
    ASSERT_FALSE(call.isNull() || list.isNull());
    EXPECT_FALSE(call.intersects(list)) << "the call window at " << call.x() << "," << call.y() << " " << call.width() << "x"
                                        << call.height() << " covers the friend list at " << list.x() << "," << list.y() << " "
                                        << list.width() << "x" << list.height();
}

INSTANTIATE_TEST_SUITE_P(Screens, RealInputCallPlace, ::testing::Values("1024x700x24", "1600x1000x24"),
                         [](::testing::TestParamInfo<char const*> const& info) {
                             return QString::fromLatin1(info.param).section(u'x', 0, 1).toStdString();
                         });

}  // namespace
