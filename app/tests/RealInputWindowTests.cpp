// The program's windows under a window manager, driven with real mouse and key events: the
// conversation windows' saved size, their cascade and their Window-menu shortcuts, and the end of
// the program when the last window closes where no tray leads back to it.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputWindows : public RealInput {
protected:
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

    // A second conversation opens down and right of the first, not on top of it.
    QRect const second = open(shown, QStringLiteral("wanderer"));
    EXPECT_EQ(second.topLeft(), again.topLeft() + QPoint(20, 20));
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
// manager's Alt+F4) ends the program, signed off. In the sanitizer build the run goes without the
// leak check at its end, which the demo runs make offscreen: under the X server it meets what the
// GL driver, unloaded just before, held, and at times its thread tracer fails on its own.
TEST_F(RealInputWindows, ClosingTheLastWindowWithoutATrayEndsTheProgram)
{
    programEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("Demo"))) << "the friend list never showed";
    qsizetype const mark = lines.size();
    click(shown.value(QStringLiteral("Demo")));
    ASSERT_TRUE(focusIn(QStringLiteral("Friends"), mark)) << "the friend list did not take the keyboard";
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return program.state() == QProcess::NotRunning; }, 30s)) << "the program kept running without windows";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
