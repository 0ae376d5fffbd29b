// The program as a user drives it: the program and the demo service on a private X server with a
// window manager (openbox), real mouse and key events from xdotool. Where rows and menu items are comes from the program's own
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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "testing/PrivateX.h"
#include "testing/app/EndsCleanly.h"

namespace parlane_test {

using namespace std::chrono_literals;

class RealInput : public ::testing::Test {
protected:
    // The private X server's screen, "WIDTHxHEIGHTxDEPTH".
    explicit RealInput(std::string const& screen = "800x600x24") : x(screen) {}

    parlane_test::PrivateX x;
    peer_test::PipedProcess windowManager;  // goes before the X server
    ScratchFolder profile;
    QProcess service;
    QProcess program;
    QStringList lines;  // the program's report lines, in order
    QString const shots = appframe::test::screenshotFolder() + QStringLiteral("/real-input");

    ~RealInput() override
    {
        expectEndsCleanly(program, "the program");
        expectEndsCleanly(service, "the demo service");
        if (HasFailure())
            std::fprintf(stderr, "the program reported:\n%s\n", qPrintable(lines.join(u'\n')));
        windowManager.stop(0ms);  // it does not end on its own
    }

    void start()
    {
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        // PARLANE_TEST_WITHOUT_WINDOW_MANAGER runs the program on the bare X server.
        if (!qEnvironmentVariableIsSet("PARLANE_TEST_WITHOUT_WINDOW_MANAGER")) {
            ASSERT_TRUE(startWindowManager()) << "openbox did not start";
        }
        service.start(QStringLiteral(PARLANE_DEMO_SERVICE), {QStringLiteral("--profile"), profile.path()});
        ASSERT_TRUE(service.waitForStarted(10000));
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return service.canReadLine() || service.state() != QProcess::Running; }, 30s));
        ASSERT_TRUE(service.readLine().startsWith("demo service: "));
        startProgram();
    }

    // Starts the program on the profile (again, after it ended: its report begins anew).
    void startProgram()
    {
        lines.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (char const* name : {"WAYLAND_DISPLAY", "PARLANE_RESOURCES", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        for (auto const& [variable, sub] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                            {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"}})
            env.insert(QString::fromLatin1(variable), profile.path(QString::fromLatin1(sub)));
        // No session bus: an address where nothing listens, as without one the bus library would
        // have a bus started for the display (and loses the helper's error text when it cannot).
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + profile.path(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("PARLANE_TEST_REPORT"), QStringLiteral("1"));
        env.insert(programEnvironment);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PARLANE_PROGRAM), programArguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        QDir().mkpath(shots);
    }

    // Starts openbox on the private display; true once it manages the screen, which it announces
    // with its check window on the root window.
    bool startWindowManager()
    {
        std::string const openbox = peer_test::findProgram("openbox");
        if (openbox.empty())
            return false;
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return false;
        Window const root = DefaultRootWindow(display);
        Atom const check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        XSelectInput(display, root, PropertyChangeMask);  // before the start: no change is missed
        XSync(display, False);
        auto const announced = [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool const found = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                                   Success &&
                               type == XA_WINDOW && count == 1;
            if (data)
                XFree(data);
            return found;
        };
        bool managed = false;
        if (windowManager.start({openbox, "--sm-disable"})) {
            auto const deadline = std::chrono::steady_clock::now() + 30s;
            while (!(managed = announced())) {
                auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd ready{ConnectionNumber(display), POLLIN, 0};
                if (left <= 0ms || (XPending(display) == 0 && ::poll(&ready, 1, int(left.count())) <= 0))
                    break;
                for (XEvent event; XPending(display) > 0;)
                    XNextEvent(display, &event);
            }
        }
        return managed;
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

    // Whether it holds within the bound, as the program reports on.
    bool reported(std::function<bool()> const& holds, std::chrono::milliseconds bound)
    {
        appframe::test::pumpUntil(
            [&] {
                program.waitForReadyRead(20);
                readLines();
                return holds() || program.state() != QProcess::Running;
            },
            bound);
        return holds();
    }

    // Waits until the program has reported the window with that title where the window manager
    // put it, after the first `from` lines; the index of that report (what the window holds is
    // reported after it), -1 when it did not come.
    qsizetype placed(QString const& title, qsizetype from)
    {
        QRegularExpression const window(QStringLiteral("^window \"") + QRegularExpression::escape(title) +
                                        QStringLiteral("\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
        qsizetype found = -1;
        reported(
            [&] {
                QRect const onScreen = windowNamed(title);
                for (qsizetype at = std::max(from, found + 1); at < lines.size(); ++at)
                    if (QRegularExpressionMatch const m = window.match(lines[at]); m.hasMatch() &&
                        QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()) == onScreen)
                        found = at;
                return found >= 0;
            },
            60s);  // a loaded machine's window manager may take long to place a window
        return found;
    }

    // The centre of the item of that kind in the window with that title, once the window is placed.
    QPoint placedItem(QString const& title, QString const& kind, QString const& item, qsizetype from)
    {
        qsizetype const window = placed(title, from);
        EXPECT_GE(window, 0) << "no window \"" << title.toStdString() << "\"";
        return centreOf(kind, item, std::max(window, from));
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

    // A click on the window of that title (the one that holds the point), brought to the front
    // first, that reached it: the program reported a press on that window (a press on another of
    // its windows is no click on this one).
    // The pointer is moved there first and the click sent only once the X server has the window
    // under it and no other client holds the pointer; on a loaded machine the window manager may take a
    // while to raise it, or hold or take a click while it rearranges its windows, so the window is
    // brought to the front and the click sent again, twice at most. When none reached it, the
    // failure says what the X server had at each try, and a picture of the screen is taken.
    ::testing::AssertionResult clickTaken(QString const& window, QPoint at)
    {
        qsizetype const mark = lines.size();
        QString const pressed = QStringLiteral("press \"") + QRegularExpression::escape(window) + QStringLiteral("\" .*");
        QStringList missed;
        for (int attempt = 0; attempt < 3; ++attempt) {
            raiseWindowAt(window, at);
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            PointerState state;
            bool const ready = appframe::test::pumpUntil([&] { return (state = pointerState(window)).readyFor(at); }, 5s);
            if (ready) {
                click(at);
                if (waitFor(pressed, mark, 5s).hasMatch())
                    return ::testing::AssertionSuccess();
            }
            missed << QStringLiteral("try %1, %2: %3\n  then: %4")
                          .arg(attempt + 1)
                          .arg(ready ? QStringLiteral("clicked") : QStringLiteral("not clicked"), state.described(),
                               pointerState(window).described());
        }
        screenshot(QStringLiteral("click-missed-") + window);
        QStringList const given = lines.mid(mark).filter(QRegularExpression(QStringLiteral("^x?press ")));
        return ::testing::AssertionFailure() << "no press on \"" << window.toStdString() << "\" for the click at " << at.x() << ","
                                             << at.y() << "\n"
                                             << missed.join(u'\n').toStdString() << "\nthe presses the X server gave the program ("
                                             << "xpress) and it delivered (press): [" << given.join(QStringLiteral(", ")).toStdString()
                                             << "]\n";
    }

    // What the X server has about the pointer for a click on the window of that title.
    struct PointerState {
        QString title;
        QPoint at;
        unsigned int mask = 0;      // its buttons and the keyboard's modifiers
        QStringList under;          // the windows under it, outermost first
        bool overWindow = false;    // the window of that title is among them
        bool held = false;          // another client holds the pointer (tried with a grab of it)
        QString focus;              // the window with the keyboard
        QRect window;               // the window of that title on the screen
        QString reported;           // and the program's latest report of it

        bool readyFor(QPoint point) const { return at == point && overWindow && !held; }
        QString described() const
        {
            return QStringLiteral("pointer at %1,%2 (state 0x%3) over [%4]%5; keyboard at %6; \"%7\" on the screen at %8,%9 %10x%11, "
                                  "last reported as [%12]")
                .arg(at.x())
                .arg(at.y())
                .arg(mask, 0, 16)
                .arg(under.join(QStringLiteral(" > ")), held ? QStringLiteral(", held by another client") : QString(), focus, title)
                .arg(window.x())
                .arg(window.y())
                .arg(window.width())
                .arg(window.height())
                .arg(reported);
        }
    };
    PointerState pointerState(QString const& title)
    {
        PointerState state;
        state.title = title;
        state.window = windowNamed(title);
        QRegularExpression const report(QStringLiteral("^window \"") + QRegularExpression::escape(title) + QStringLiteral("\" .*$"));
        state.reported = lines.value(lines.lastIndexOf(report));
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return state;
        IgnoringGoneWindows const ignoring(display);
        Window const root = DefaultRootWindow(display);
        auto const described = [&](Window window) {
            XWindowAttributes attributes;
            int x = 0, y = 0;
            Window child;
            QString text = QStringLiteral("0x%1 \"%2\"").arg(window, 0, 16).arg(titleOf(display, window));
            if (XGetWindowAttributes(display, window, &attributes) && XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
                text += QStringLiteral(" %1,%2 %3x%4").arg(x).arg(y).arg(attributes.width).arg(attributes.height);
            return text;
        };
        Window pointerRoot = None, child = None;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        for (Window window = root; XQueryPointer(display, window, &pointerRoot, &child, &x, &y, &windowX, &windowY, &state.mask) && child != None;
             window = child) {
            state.under << described(child);
            state.overWindow = state.overWindow || titleOf(display, child) == title;
        }
        state.at = QPoint(x, y);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        state.focus = focus == None ? QStringLiteral("none") : focus == PointerRoot ? QStringLiteral("the pointer's window") : described(focus);
        int const grab = XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        state.held = grab == AlreadyGrabbed || grab == GrabFrozen;
        XUngrabPointer(display, CurrentTime);
        return state;
    }

    // A connection to the private X server, closed when it goes (null when none could be made).
    using XConnection = std::unique_ptr<Display, int (*)(Display*)>;
    static XConnection openDisplay() { return {XOpenDisplay(nullptr), &XCloseDisplay}; }

    // While it lives, a request about a window of the program that has gone meanwhile fails
    // (BadWindow) and is ignored, where the X library's own handler would end this process.
    class IgnoringGoneWindows {
    public:
        explicit IgnoringGoneWindows(Display* display)
            : m_display(display), m_previous(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }))
        {
        }
        ~IgnoringGoneWindows()
        {
            XSync(m_display, False);
            XSetErrorHandler(m_previous);
        }

    private:
        Display* m_display;
        int (*m_previous)(Display*, XErrorEvent*);
    };

    // The window's title in UTF-8 (WM_NAME holds a non-Latin title in another encoding); empty when
    // it has none.
    static QString titleOf(Display* display, Window window)
    {
        Atom const netName = XInternAtom(display, "_NET_WM_NAME", False), utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* bytes = nullptr;
        QString name;
        if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &left, &bytes) == Success && bytes &&
            type == utf8 && format == 8)
            name = QString::fromUtf8(reinterpret_cast<char const*>(bytes), qsizetype(count));
        if (bytes)
            XFree(bytes);
        return name;
    }

    // The shown windows with that title, outermost and then earliest first: their contents in
    // screen coordinates, as the X server has them (inside the window manager's frame), and
    // their windows' numbers.
    struct ShownWindow {
        QRect rect;
        unsigned long number = 0;
    };
    static QList<ShownWindow> windowsNamed(QString const& title)
    {
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return {};
        QList<ShownWindow> found;
        std::function<void(Window)> const visit = [&](Window window) {
            XWindowAttributes attributes;
            if (titleOf(display, window) == title && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable) {
                int x = 0, y = 0;
                Window child;
                if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
                    found.append({QRect(x, y, attributes.width, attributes.height), window});
            }
            Window root, parent, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, window, &root, &parent, &children, &count))
                for (unsigned int at = 0; at < count; ++at)
                    visit(children[at]);
            if (children)
                XFree(children);
        };
        {
            IgnoringGoneWindows const ignoring(display);  // windows may go while they are visited
            visit(DefaultRootWindow(display));
        }
        return found;
    }
    // The first of them; empty when there is none.
    static QRect windowNamed(QString const& title, unsigned long* number = nullptr)
    {
        QList<ShownWindow> const shown = windowsNamed(title);
        if (shown.isEmpty())
            return {};
        if (number)
            *number = shown.first().number;
        return shown.first().rect;
    }

    // ---- helpers of the windows' tests
    // The program's arguments ("-Key value" pairs set preferences for the run); set before start.
    QStringList programArguments;
    // Variables added to the program's environment; set before start.
    QProcessEnvironment programEnvironment;

    // Opens the menu of the menu bar and chooses its item; false when either was not shown.
    bool chooseMenuItem(QString const& menu, QString const& item, std::chrono::milliseconds bound = 60s)
    {
        qsizetype const mark = lines.size();
        click(centreOf(QStringLiteral("menubar"), menu));
        if (!waitFor(QStringLiteral("menu \"") + QRegularExpression::escape(item) + QStringLiteral("\" .*"), mark, bound).hasMatch())
            return false;
        click(centreOf(QStringLiteral("menu"), item, mark));
        return true;
    }
    // The item of the menu bar of the window of that title, brought to the front first. A window
    // that the program showed a moment before may still take the front after it (the window
    // manager carries out an earlier request late) and cover the menu bar: the window is then
    // brought to the front again, once.
    bool chooseMenuItemOf(QString const& window, QString const& menu, QString const& item)
    {
        activate(window);
        if (chooseMenuItem(menu, item, 15s))
            return true;
        key(QStringLiteral("Escape"));
        activate(window);
        return chooseMenuItem(menu, item);
    }
    static void type(QString const& text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
    }
    static void key(QString const& name) { xdotool({QStringLiteral("key"), name}); }
    // Brings the window of that title that holds the point (the smallest, where several do: a call
    // window is titled as its conversation) to the front through the window manager, once one is
    // shown there (up to 10 seconds).
    static void raiseWindowAt(QString const& title, QPoint at)
    {
        unsigned long holding = 0;
        EXPECT_TRUE(appframe::test::pumpUntil(
            [&] {
                qint64 smallest = 0;
                for (ShownWindow const& shown : windowsNamed(title))
                    if (qint64 const area = qint64(shown.rect.width()) * shown.rect.height();
                        shown.rect.contains(at) && (holding == 0 || area < smallest))
                        holding = shown.number, smallest = area;
                return holding != 0;
            },
            10s))
            << "no window \"" << title.toStdString() << "\" holds " << at.x() << "," << at.y();
        if (holding != 0)
            raise(holding);
    }
    // Brings the window of that title to the front with the keyboard, as a click on it would.
    // A window that is not shown yet (the window manager maps it a while after the program asks,
    // more so on a loaded machine) is waited for, as a user would, up to 10 seconds.
    static void activate(QString const& title)
    {
        unsigned long shown = 0;
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return !windowNamed(title, &shown).isNull(); }, 10s))
            << "no window \"" << title.toStdString() << "\" is shown";
        if (shown != 0)
            raise(shown);
    }
    // Raised and given the keyboard through the window manager, as a click on its frame would.
    static void raise(unsigned long window)
    {
        QString const number = QString::number(window);
        xdotool({QStringLiteral("windowraise"), number, QStringLiteral("windowfocus"), QStringLiteral("--sync"), number});
    }

    // The title of the window that the window manager has made the active one (and gives its
    // keys to); empty when it has none.
    static QString activeWindow()
    {
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return {};
        IgnoringGoneWindows const ignoring(display);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        Window active = None;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
            type == XA_WINDOW && count == 1)
            active = *reinterpret_cast<Window const*>(data);
        if (data)
            XFree(data);
        return active == None ? QString() : titleOf(display, active);
    }

    // The window manager's close key (Alt+F4) on the window of that title, once the window
    // manager has it as its active window, as a user presses it on the window in front; true once
    // the program was asked to close it. The key acts on the window the manager holds active: on a
    // loaded machine it may come before the manager has taken the window's activation in, and
    // act on none; the window is then brought to the front and the key pressed again, once.
    ::testing::AssertionResult closeWithKey(QString const& title)
    {
        qsizetype const mark = lines.size();
        QString const closed = QStringLiteral("close \"") + QRegularExpression::escape(title) + QStringLiteral("\" .*");
        QStringList missed;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0)
                activate(title);
            bool const active = appframe::test::pumpUntil([&] { return activeWindow() == title; }, 10s);
            key(QStringLiteral("alt+F4"));
            if (waitFor(closed, mark, 10s).hasMatch())
                return ::testing::AssertionSuccess();
            missed << QStringLiteral("try %1: the active window was %2; %3")
                          .arg(attempt + 1)
                          .arg(active ? QStringLiteral("it") : QStringLiteral("\"%1\"").arg(activeWindow()), pointerState(title).described());
        }
        return ::testing::AssertionFailure() << "Alt+F4 did not close \"" << title.toStdString() << "\"\n"
                                             << missed.join(u'\n').toStdString();
    }

    // A picture of the whole screen, as the X server has it.
    void screenshot(QString const& name)
    {
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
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
        EXPECT_TRUE(picture.save(QDir(shots).filePath(name + QStringLiteral(".png"))));
    }
};

}  // namespace parlane_test
