// What a user sees, under the private X server: the friend list, a conversation with smileys and
// each preferences pane, the window kept where it stands while the panes change. The pictures go
// to the screenshots folder, to be looked at.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

TEST_F(RealInput, TheFriendListAConversationAndEveryPreferencesPaneAsShown)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("echo"))) << "the friend list never showed echo";
    screenshot(QStringLiteral("look-1-friend-list"));

    qsizetype mark = lines.size();
    click(shown.value(QStringLiteral("echo")), 1, 2);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*echo[^\"]*\" .*"), mark).hasMatch());
    mark = lines.size();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("smileys :) ;) :( :D")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor(QStringLiteral("message \"echo\" .*smileys.*"), mark).hasMatch()) << "echo never answered";
    screenshot(QStringLiteral("look-2-conversation"));

    // Parlane ▸ Preferences…, then each toolbar item from the left.
    mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("Parlane")));
    QPoint const preferences = centreOf(QStringLiteral("menu"), QStringLiteral("Preferences…"), mark);
    ASSERT_FALSE(HasFailure());
    click(preferences);
    QRect window;
    ASSERT_TRUE(appframe::test::pumpUntil([&] { return !(window = windowNamed(QStringLiteral("demo: General"))).isNull(); }, 30s))
        << "no preferences window";
    screenshot(QStringLiteral("look-3-pane-general"));
    QPoint const corner = window.topLeft();
    struct Pane {
        char const* title;
        char const* shot;
    } const panes[] = {{"Connection", "connection"}, {"Privacy", "privacy"},       {"Messaging", "messaging"}, {"Alerts", "alerts"},
                       {"Display Image", "personal"}, {"Voice & Calls", "calling"}, {"Webcam", "webcam"},      {"General", "general-again"}};
    // The toolbar's items stand in a row along its top, each about 80 pixels wide.
    int x = window.left() + 30;
    for (Pane const& pane : panes) {
        QString const title = QStringLiteral("demo: ") + QString::fromUtf8(pane.title);
        QRect now;
        for (int tries = 0; tries < 5 && now.isNull(); ++tries, x += 25) {
            click({x, window.top() + 28});
            appframe::test::pumpUntil([&] { return !(now = windowNamed(title)).isNull(); }, 800ms);
        }
        EXPECT_FALSE(now.isNull()) << "never reached " << pane.title;
        if (now.isNull())
            continue;
        EXPECT_EQ(now.topLeft(), corner) << pane.title << ": the window moved";
        screenshot(QStringLiteral("look-4-pane-") + QString::fromLatin1(pane.shot));
        x += 30;
        if (QString::fromUtf8(pane.title) == u"Webcam")
            x = window.left() + 30;
    }
}

} // namespace
