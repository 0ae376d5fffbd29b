// The program as a user drives it: the program and the demo service on a private X server, real
// mouse and key events from xdotool. Where rows and menu items are comes from the program's own
// report (PARLANE_TEST_REPORT), and every wait is bounded on a reported line. A picture of the
// screen after each step goes to the test's output folder ($PARLANE_TEST_SCREENSHOTS, else
// "screenshots", in "real-input").

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "testing/PrivateX.h"

namespace {

using namespace std::chrono_literals;

class RealInput : public ::testing::Test {
protected:
    parlane_test::PrivateX x;
    ScratchFolder profile;
    QProcess service;
    QProcess program;
    QStringList lines;  // the program's report lines, in order
    QString const shots = (qEnvironmentVariableIsSet("PARLANE_TEST_SCREENSHOTS") ? qEnvironmentVariable("PARLANE_TEST_SCREENSHOTS")
                                                                                 : QStringLiteral("screenshots")) +
                          QStringLiteral("/real-input");

    ~RealInput() override
    {
        if (HasFailure())
            std::fprintf(stderr, "the program reported:\n%s\n", qPrintable(lines.join(u'\n')));
        for (QProcess* process : {&program, &service}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();  // SIGTERM, and only while it runs (a kill of pid 0 would end our own process group)
            if (!process->waitForFinished(20000))
                process->kill(), process->waitForFinished(5000);
        }
    }

    void start()
    {
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        service.start(QStringLiteral(PARLANE_DEMO_SERVICE), {QStringLiteral("--profile"), profile.path()});
        ASSERT_TRUE(service.waitForStarted(10000));
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return service.canReadLine() || service.state() != QProcess::Running; }, 30s));
        ASSERT_TRUE(service.readLine().startsWith("demo service: "));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (char const* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PARLANE_RESOURCES", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        for (auto const& [variable, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}})
            env.insert(QString::fromLatin1(variable), profile.path(QString::fromLatin1(sub)));
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("PARLANE_TEST_REPORT"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PARLANE_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QDir().mkpath(shots);
    }

    void readLines()
    {
        while (program.canReadLine())
            if (QString const line = QString::fromUtf8(program.readLine()).trimmed(); line.startsWith(u"report "))
                lines << line.mid(7);
    }

    // Waits for a report line that matches, after the first `from` lines; its match.
    QRegularExpressionMatch waitFor(QString const& pattern, qsizetype from = 0, std::chrono::milliseconds bound = 60s)
    {
        QRegularExpression const wanted(QStringLiteral("^") + pattern + QStringLiteral("$"));
        QRegularExpressionMatch found;
        appframe::test::pumpUntil(
            [&] {
                program.waitForReadyRead(20);
                readLines();
                for (qsizetype at = from; at < lines.size(); ++at)
                    if (QRegularExpressionMatch const match = wanted.match(lines[at]); match.hasMatch())
                        return (found = match), true;
                return program.state() != QProcess::Running;
            },
            bound);
        return found;
    }

    // The centre of the latest reported rectangle of that kind and name.
    QPoint centreOf(QString const& kind, QString const& name, qsizetype from = 0)
    {
        QRegularExpressionMatch const match =
            waitFor(kind + QStringLiteral(" \"") + QRegularExpression::escape(name) + QStringLiteral("\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)"), from);
        EXPECT_TRUE(match.hasMatch()) << "no " << kind.toStdString() << " \"" << name.toStdString() << "\" reported";
        QRect latest(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
        QRegularExpression const same(QStringLiteral("^") + kind + QStringLiteral(" \"") + QRegularExpression::escape(name) +
                                      QStringLiteral("\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
        for (qsizetype at = from; at < lines.size(); ++at)
            if (QRegularExpressionMatch const m = same.match(lines[at]); m.hasMatch())
                latest = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        return latest.center();
    }

    // The centres of the rows of the first whole report of `count` rows after the first `from`
    // lines, by name; empty when none came.
    QHash<QString, QPoint> rows(int count, qsizetype from)
    {
        QHash<QString, QPoint> centres;
        qsizetype at = from;
        QRegularExpression const row(QStringLiteral("^row \"(.*)\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
        appframe::test::pumpUntil(
            [&] {
                program.waitForReadyRead(20);
                readLines();
                for (; at < lines.size(); ++at) {
                    if (lines[at] != QStringLiteral("rows %1").arg(count))
                        continue;
                    if (at + count >= lines.size())
                        return false;  // the report's rows are still on their way
                    for (qsizetype each = at + 1; each <= at + count; ++each)
                        if (QRegularExpressionMatch const m = row.match(lines[each]); m.hasMatch())
                            centres.insert(m.captured(1), QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                                                                m.captured(5).toInt())
                                                              .center());
                    return true;
                }
                return program.state() != QProcess::Running;
            },
            60s);
        return centres;
    }

    static void xdotool(QStringList const& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(10000)) << arguments.join(u' ').toStdString();
        EXPECT_EQ(tool.exitCode(), 0) << arguments.join(u' ').toStdString();
    }
    // In one run of xdotool: the server puts the pointer back once its client is gone.
    static void click(QPoint at, int button = 1, int times = 1)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QString::number(times), QString::number(button)});
    }

    // A picture of the whole screen, as the X server has it.
    void screenshot(QString const& name)
    {
        Display* const display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        Window const root = DefaultRootWindow(display);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, root, &attributes);
        XImage* const shot = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
        ASSERT_NE(shot, nullptr);
        QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(shot, x, y)) | 0xff000000u);
        XDestroyImage(shot);
        XCloseDisplay(display);
        EXPECT_TRUE(picture.save(QDir(shots).filePath(name + QStringLiteral(".png"))));
    }
};

TEST_F(RealInput, DemoRunDrivenWithTheMouseAndTheKeyboardShowsMenusOfflineFriendsGroupsAndAConversation)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    // The group with echo and wanderer; sleeper is offline and offline friends are hidden.
    QHash<QString, QPoint> shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("wanderer"))) << "the friend list never showed wanderer";
    screenshot(QStringLiteral("1-friend-list"));

    // A right click on wanderer shows its contact menu.
    qsizetype mark = lines.size();
    click(shown.value(QStringLiteral("wanderer")), 3);
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"Send Instant Message…\" .*"), mark).hasMatch()) << "no contact menu";
    screenshot(QStringLiteral("2-contact-menu"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});

    // Friends ▸ Show Offline Friends brings sleeper in.
    mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("Friends")));
    QPoint const offline = centreOf(QStringLiteral("menu"), QStringLiteral("Show Offline Friends"), mark);
    ASSERT_FALSE(HasFailure());
    mark = lines.size();
    click(offline);
    shown = rows(4, mark);
    EXPECT_TRUE(shown.contains(QStringLiteral("sleeper"))) << "sleeper never appeared";
    screenshot(QStringLiteral("3-offline-friends"));

    // Return on the group closes it, and again opens it.
    mark = lines.size();
    click(shown.value(QStringLiteral("Demo")));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor(QStringLiteral("rows 1"), mark).hasMatch()) << "the group did not close";
    screenshot(QStringLiteral("4-group-closed"));
    mark = lines.size();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    shown = rows(4, mark);
    ASSERT_TRUE(shown.contains(QStringLiteral("echo"))) << "the group did not open again";

    // A double click on echo opens its conversation, with the keyboard in its input; a line
    // typed and sent with Return comes back from echo.
    mark = lines.size();
    click(shown.value(QStringLiteral("echo")), 1, 2);
    EXPECT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*echo[^\"]*\" .*"), mark).hasMatch())
        << "the conversation with echo did not open with the keyboard in its input";
    QString const text = QStringLiteral("typed on a real keyboard");
    mark = lines.size();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor(QStringLiteral("message \"demo\" ") + text, mark).hasMatch()) << "the line was not sent";
    // The answer comes in the peer's font.
    EXPECT_TRUE(waitFor(QStringLiteral("message \"echo\" .*") + text + QStringLiteral(".*"), mark).hasMatch())
        << "echo's answer never reached the transcript";
    screenshot(QStringLiteral("5-conversation"));
}

TEST_F(RealInput, ANumberTypedIntoTheDiallingWindowIsCalledWithReturnAndTheFriendListTakesInputAfter)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";

    // File ▸ New Phone Call… opens the dialling window with the keyboard in its number field.
    qsizetype mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("File")));
    QPoint const newCall = centreOf(QStringLiteral("menu"), QStringLiteral("New Phone Call…"), mark);
    ASSERT_FALSE(HasFailure());
    mark = lines.size();
    click(newCall);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField New Phone Call\" .*"), mark).hasMatch()) << "no dialling window";

    // A number that no friend has, typed and taken with Return, is called in a call window.
    QString const number = QStringLiteral("5551234567");
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), number});
    screenshot(QStringLiteral("dial-1-number"));
    mark = lines.size();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor(QStringLiteral("window \"[^\"]*") + number + QStringLiteral("[^\"]*\" .*"), mark, 20s).hasMatch())
        << "the number was not called";
    screenshot(QStringLiteral("dial-2-call"));

    // The dialling window's modal session is over: the menu bar answers a click again.
    mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("Friends")));
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"Show Offline Friends\" .*"), mark, 20s).hasMatch()) << "the menu bar took no input";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

} // namespace
