// The demo's road driven as a user drives it, on the real program under a private X server: a
// friend's context menu offers every action (the demo friends report a current client's
// capabilities), and a conference opened from it with the keyboard is joined by echo, who repeats
// the line typed there. Each picture is checked by what it shows.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

// How many pixels of the picture, within the rectangle, are near the colour.
int pixelsNear(QImage const& picture, QRect const& within, QColor const& colour)
{
    int near = 0;
    QRect const area = within.intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor const pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) < 90)
                ++near;
        }
    return near;
}

// The title of the latest reported window whose title matches (where it lies is asked of the
// screen: the window manager places a window after the program reported it).
QString windowTitle(QStringList const& lines, QString const& titlePattern)
{
    QRegularExpression const window(QStringLiteral("^window \"(") + titlePattern + QStringLiteral(")\" .*$"));
    QString title;
    for (QString const& line : lines)
        if (QRegularExpressionMatch const m = window.match(line); m.hasMatch())
            title = m.captured(1);
    return title;
}

TEST_F(RealInput, EchosContextMenuOffersEveryActionAndAConferenceFromItIsJoinedAndEchoed)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("echo"))) << "the friend list never showed echo";

    // A right click on echo: the menu offers a file, a conference and the webcam, and the
    // conference is there to be chosen (its text drawn dark, not greyed).
    qsizetype mark = lines.size();
    click(shown.value(QStringLiteral("echo")), 3);
    QPoint const invite = centreOf(QStringLiteral("menu"), QStringLiteral("Invite to Conference…"), mark);
    ASSERT_FALSE(HasFailure()) << "no conference in echo's menu";
    for (char const* item : {"Send File…", "View Webcam…"})
        EXPECT_TRUE(waitFor(QStringLiteral("menu \"") + QString::fromUtf8(item) + QStringLiteral("\" .*"), mark, 5s).hasMatch())
            << item << " is not offered";
    appframe::test::pumpUntil([] { return false; }, 300ms);  // drawn
    screenshot(QStringLiteral("road-1-contact-menu"));
    QImage const menuShot(QDir(shots).filePath(QStringLiteral("road-1-contact-menu.png")));
    EXPECT_GT(pixelsNear(menuShot, QRect(invite - QPoint(60, 6), QSize(120, 12)), Qt::black), 10) << "the conference is greyed";

    // Invite to Conference… opens the invitation with echo; Return sends it, and the conference
    // opens with the keyboard in its input.
    mark = lines.size();
    click(invite);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Invite Users\" .*"), mark, 20s).hasMatch()) << "no invitation window";
    appframe::test::pumpUntil([] { return false; }, 300ms);  // drawn
    screenshot(QStringLiteral("road-2-invitation"));
    QRect const invitation = windowNamed(windowTitle(lines, QStringLiteral("Invite Users")));
    ASSERT_FALSE(invitation.isEmpty());
    // echo is the one invitee: its name in the list's first row, below the search field.
    QImage const invitationShot(QDir(shots).filePath(QStringLiteral("road-2-invitation.png")));
    EXPECT_GT(pixelsNear(invitationShot, QRect(invitation.topLeft() + QPoint(12, 62), QSize(60, 22)), Qt::black), 10)
        << "echo is not in the invitation";
    // Create, the window's default button at its lower right.
    mark = lines.size();
    click(invitation.bottomRight() - QPoint(51, 22));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*conference[^\"]*\" .*"), mark, 20s).hasMatch())
        << "the conference did not open with the keyboard in its input";

    // A line typed there (echo has joined at once) comes back from echo.
    QString const text = QStringLiteral("said in the conference");
    mark = lines.size();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor(QStringLiteral("message \"demo\" ") + text, mark, 20s).hasMatch()) << "the line was not said";
    EXPECT_TRUE(waitFor(QStringLiteral("message \"echo\" .*") + text + QStringLiteral(".*"), mark, 20s).hasMatch())
        << "echo did not repeat the line";
    appframe::test::pumpUntil([] { return false; }, 500ms);  // drawn
    screenshot(QStringLiteral("road-3-conference"));

    // The picture shows both names in the transcript: demo's in green, echo's in blue.
    QImage const conferenceShot(QDir(shots).filePath(QStringLiteral("road-3-conference.png")));
    QRect const window = windowNamed(windowTitle(lines, QStringLiteral("[^\"]*conference[^\"]*")));
    ASSERT_FALSE(window.isEmpty()) << "no conference window reported";
    EXPECT_GT(pixelsNear(conferenceShot, window, QColor(0x2e, 0x7d, 0x32)), 20) << "demo's line is not shown";
    EXPECT_GT(pixelsNear(conferenceShot, window, QColor(0x1e, 0x5a, 0xc8)), 20) << "echo's line is not shown";
}

}  // namespace
