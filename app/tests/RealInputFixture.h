// The program as a user drives it: the program and the demo service on a private X server, real
// mouse and key events from xdotool. Where rows and menu items are comes from the program's own
// report (PARLANE_TEST_REPORT), and every wait is bounded on a reported line. A picture of the
// screen after each step goes to the test's output folder ($PARLANE_TEST_SCREENSHOTS, else
// "screenshots", in "real-input").

#pragma once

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

namespace parlane_test {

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
        program.start(QStringLiteral(PARLANE_PROGRAM), programArguments);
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

    // ---- helpers of the windows' tests
    // The program's arguments ("-Key value" pairs set preferences for the run); set before start.
    QStringList programArguments;

    // Opens the menu of the menu bar and chooses its item; false when either was not shown.
    bool chooseMenuItem(QString const& menu, QString const& item)
    {
        qsizetype const mark = lines.size();
        click(centreOf(QStringLiteral("menubar"), menu));
        if (!waitFor(QStringLiteral("menu \"") + QRegularExpression::escape(item) + QStringLiteral("\" .*"), mark).hasMatch())
            return false;
        click(centreOf(QStringLiteral("menu"), item, mark));
        return true;
    }
    static void type(QString const& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
    }
    static void key(QString const& name) { xdotool({QStringLiteral("key"), name}); }
    // Brings the window of that title to the front with the keyboard, as a click on it would.
    static void activate(QString const& title)
    {
        // No window manager: the window is raised and given the keyboard itself.
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^") + title + QStringLiteral("$"),
                 QStringLiteral("windowraise"), QStringLiteral("%1"), QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("%1")});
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

}  // namespace parlane_test
