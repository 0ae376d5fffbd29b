// The program's windows under a window manager, driven with real mouse and key events: the
// conversation windows' saved size, their cascade and their Window-menu shortcuts, the program's
// keys in a conversation once the friend list is closed, and the end of the program when the last
// window closes where no tray leads back to it.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputWindows : public RealInput {
protected:
    using RealInput::RealInput;
    // Waits for the keyboard to be in the window with that title.
    bool focusIn(QString const& title, qsizetype from)
    {
        return waitFor(QStringLiteral("focus \"\\S+ ") + QRegularExpression::escape(title) + QStringLiteral("\" .*"), from).hasMatch();
    }
    // Opens the friend's conversation with a double click on its row; its window's contents.
    QRect open(QHash<QString, QPoint> const& shown, QString const& name)
    {
        qsizetype const mark = lines.size();
        click(shown.value(name), 1, 2);
        EXPECT_TRUE(focusIn(name, mark)) << "the conversation with " << name.toStdString() << " did not open";
        return windowNamed(name);
    }
    // Closes the window with the close button of the title bar that openbox draws over its
    // contents (the rightmost button, in the middle of the title bar).
    static void closeWithTitleBar(QRect const& contents) { click(QPoint(contents.right() - 10, contents.top() - 11)); }
};

TEST_F(RealInputWindows, ConversationWindowsKeepTheirSizeCascadeAndEachHasItsOwnShortcut)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("wanderer"))) << "the friend list never showed wanderer";

    // Closed with Ctrl+W and opened again, the window has the size it had.
    QRect const first = open(shown, QStringLiteral("echo"));
    ASSERT_FALSE(first.isNull());
    qsizetype mark = lines.size();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
    ASSERT_TRUE(focusIn(QStringLiteral("Friends"), mark)) << "the conversation did not close";
    QRect const again = open(shown, QStringLiteral("echo"));
    EXPECT_EQ(again.size(), first.size());

    // A second conversation opens down and right of the first, not on top of it, and no lower
    // than the screen leaves room for.
    QRect const second = open(shown, QStringLiteral("wanderer"));
    EXPECT_EQ(second.left(), again.left() + 20);
    EXPECT_TRUE(second.top() == again.top() + 20 || (second.top() >= again.top() && second.bottom() >= 590))
        << second.top() << " " << second.bottom();
    screenshot(QStringLiteral("windows-1-cascade"));

    // Ctrl+1 and Ctrl+2 bring each forward in the order they opened.
    for (auto const& [key, name] : {std::pair{"ctrl+1", "echo"}, {"ctrl+2", "wanderer"}}) {
        mark = lines.size();
        xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        EXPECT_TRUE(focusIn(QString::fromLatin1(name), mark)) << key << " did not bring " << name << " forward";
    }

    // Window ▸ Conversations lists both.
    mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("Window")));
    QPoint const conversations = centreOf(QStringLiteral("menu"), QStringLiteral("Conversations"), mark);
    ASSERT_FALSE(HasFailure());
    mark = lines.size();
    click(conversations);
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"echo\" .*"), mark, 20s).hasMatch()) << "echo is not listed";
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"wanderer\" .*"), mark, 20s).hasMatch()) << "wanderer is not listed";
    screenshot(QStringLiteral("windows-2-conversations-menu"));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
}

// Without a tray nothing would lead back to a closed friend list: closing it (the window
// manager's Alt+F4) ends the program, signed off.
TEST_F(RealInputWindows, ClosingTheLastWindowWithoutATrayEndsTheProgram)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("Demo"))) << "the friend list never showed";
    qsizetype const mark = lines.size();
    click(shown.value(QStringLiteral("Demo")));
    ASSERT_TRUE(focusIn(QStringLiteral("Friends"), mark)) << "the friend list did not take the keyboard";
    ASSERT_TRUE(closeWithKey(QStringLiteral("Friends")));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 30s)) << "the program kept running without windows";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The friend list closed with its title bar while a conversation is open: the conversation still
// answers the program's keys. Ctrl+0 brings the friend list back, Ctrl+Q quits.
TEST_F(RealInputWindows, AConversationAnswersTheProgramsKeysOnceTheFriendListIsClosed)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("echo"))) << "the friend list never showed echo";
    ASSERT_FALSE(open(shown, QStringLiteral("echo")).isNull());

    for (int round = 0; round < 2; ++round) {
        activate(QStringLiteral("Friends"));
        QRect const list = windowNamed(QStringLiteral("Friends"));
        ASSERT_FALSE(list.isNull());
        qsizetype mark = lines.size();
        closeWithTitleBar(list);
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return windowNamed(QStringLiteral("Friends")).isNull(); }, 20s))
            << "the title bar's close button did not close the friend list";
        activate(QStringLiteral("echo"));
        ASSERT_TRUE(focusIn(QStringLiteral("echo"), mark)) << "the conversation did not take the keyboard";
        screenshot(QStringLiteral("windows-3-friend-list-closed-%1").arg(round));
        if (round == 1)
            break;
        mark = lines.size();
        key(QStringLiteral("ctrl+0"));
        EXPECT_TRUE(focusIn(QStringLiteral("Friends"), mark)) << "Ctrl+0 did not bring the friend list back";
    }
    activate(QStringLiteral("echo"));
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 30s)) << "Ctrl+Q did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Each window the menus open lies inside the screen with the window manager's frame, on a screen
// no taller than the tallest of them needs.
class RealInputWindowsOnAShortScreen : public RealInputWindows {
protected:
    explicit RealInputWindowsOnAShortScreen(std::string const& screen = "1600x1000x24") : RealInputWindows(screen) {}
    // The window's contents with the frame the window manager drew around them.
    static QRect framed(QString const& title)
    {
        unsigned long number = 0;
        QRect const contents = windowNamed(title, &number);
        if (contents.isNull())
            return contents;
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return contents;
        QMargins frame;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        {
            IgnoringGoneWindows const ignoring(display);
            if (XGetWindowProperty(display, number, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                                   &type, &format, &count, &left, &data) == Success &&
                data && count == 4) {
                auto const* const extents = reinterpret_cast<long const*>(data);  // left, right, top, bottom
                frame = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
            }
        }
        if (data)
            XFree(data);
        return contents.marginsAdded(frame);
    }
};

TEST_F(RealInputWindowsOnAShortScreen, EveryWindowOpensInsideTheScreen)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";
    QRect const screen(0, 0, 1600, 1000);
    struct Case {
        char const* menu;
        char const* item;
        char const* title;
    } const cases[] = {
        {"Friends", "Privacy Options…", "demo: Privacy"}, {"Window", "Message Archive", "Message Archive"},
        {"Window", "Address Book", "Address Book"},       {"File", "Join a Chat Room…", "Chat Rooms"},
        {"File", "New Phone Call…", "New Phone Call"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.title);
        QString const title = QString::fromUtf8(c.title);
        activate(QStringLiteral("Friends"));
        qsizetype const mark = lines.size();
        ASSERT_TRUE(chooseMenuItem(QString::fromUtf8(c.menu), QString::fromUtf8(c.item)));
        ASSERT_TRUE(waitFor(QStringLiteral("window \"") + QRegularExpression::escape(title) + QStringLiteral("\" .*"), mark, 20s).hasMatch())
            << "the window did not open";
        QRect at;
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return screen.contains(at = framed(title)); }, 10s))
            << "placed at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        screenshot(QStringLiteral("windows-inside-") + title.toLower().replace(QStringLiteral(": "), QStringLiteral("-")).replace(u' ', u'-'));
    }
}

// On a small laptop's screen the tallest pane of the preferences, Messaging, lies inside the
// screen with its title bar, wherever the window stood.
class RealInputWindowsOnASmallScreen : public RealInputWindowsOnAShortScreen {
protected:
    RealInputWindowsOnASmallScreen() : RealInputWindowsOnAShortScreen("1024x700x24") {}
};

TEST_F(RealInputWindowsOnASmallScreen, TheMessagingPreferencesFitTheScreen)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";
    qsizetype const opening = lines.size();
    ASSERT_TRUE(chooseMenuItem(QStringLiteral("Parlane"), QStringLiteral("Preferences…")));
    // Once the window manager has placed the window.
    ASSERT_TRUE(waitFor(QStringLiteral("window \"demo: General\" (?!0 0 ).*"), opening, 20s).hasMatch()) << "no preferences window";
    qsizetype placedAt = opening;
    while (!lines[placedAt].startsWith(u"window \"demo: General\"") || lines[placedAt].contains(u"\" 0 0 "))
        ++placedAt;
    QPoint const messaging = centreOf(QStringLiteral("toolbar"), QStringLiteral("Messaging"), placedAt);
    ASSERT_FALSE(HasFailure()) << "no Messaging item";
    qsizetype const mark = lines.size();
    ASSERT_TRUE(clickTaken(QStringLiteral("demo: General"), messaging));
    ASSERT_TRUE(waitFor(QStringLiteral("window \"demo: Messaging\" .*"), mark, 20s).hasMatch()) << "Messaging never showed";
    EXPECT_TRUE(waitFor(QStringLiteral("transcript 4"), mark).hasMatch()) << "the sample conversation never showed";
    QRect const screen(0, 0, 1024, 700);
    QRect at;
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return screen.contains(at = framed(QStringLiteral("demo: Messaging"))); }, 10s))
        << "placed at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    screenshot(QStringLiteral("windows-inside-small-screen-messaging"));
}

}  // namespace
