// The program driven with real mouse and key events: menus, offline friends, groups, a
// conversation and the dialling window.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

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
    // The call window's title shows the number in its display form, "+1 (555) 123-4567".
    QString const shownDigits = QStringList(number.split(QString(), Qt::SkipEmptyParts)).join(QStringLiteral("[^0-9\"]*"));
    EXPECT_TRUE(waitFor(QStringLiteral("window \"[^\"]*") + shownDigits + QStringLiteral("[^\"]*\" .*"), mark, 20s).hasMatch())
        << "the number was not called";
    screenshot(QStringLiteral("dial-2-call"));

    // The dialling window's modal session is over: the menu bar answers a click again.
    mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("Friends")));
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"Show Offline Friends\" .*"), mark, 20s).hasMatch()) << "the menu bar took no input";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

}  // namespace
