// What a user sees, driven with real mouse and key events: a conversation with smileys, and the
// preferences window opened from the menu bar, each pane shown by a click on its toolbar item,
// under its own title, in one window whose top-left corner stays where it was, unless a pane
// would then reach below the screen. Pictures go to the screenshots, on a screen big enough for
// the tallest pane below the window moved to the top.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

QString windowLine(QString const& title)
{
    return QStringLiteral("window \"") + QRegularExpression::escape(title) + QStringLiteral("\" .*");
}

class RealInputLook : public RealInput {
protected:
    explicit RealInputLook(std::string const& screen = "1280x1024x24") : RealInput(screen) {}

    // Starts the program and opens Preferences from the menu bar; `opening` is where the
    // program's reports after the menu item's choice begin.
    void openPreferences(qsizetype& opening)
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";
        opening = lines.size();
        ASSERT_TRUE(chooseMenuItem(QStringLiteral("Parlane"), QStringLiteral("Preferences…")));
        ASSERT_TRUE(waitFor(windowLine(QStringLiteral("demo: General")), opening).hasMatch()) << "no preferences window";
    }

    // Whether the window is drawn: its background, not the black of a window not yet painted, at
    // its top left, the middle of its left edge and its bottom left.
    static bool painted(QRect const& window)
    {
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return false;
        bool drawn = true;
        for (QPoint const at : {window.topLeft() + QPoint(3, 3), QPoint(window.left() + 3, window.center().y()), window.bottomLeft() + QPoint(3, -3)}) {
            XImage* const pixel = XGetImage(display, DefaultRootWindow(display), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
            drawn = drawn && pixel && (XGetPixel(pixel, 0, 0) & 0xffffffu) != 0;
            if (pixel)
                XDestroyImage(pixel);
        }
        return drawn;
    }
};

TEST_F(RealInputLook, SmileysTypedInAConversationShowInItsTranscript)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QHash<QString, QPoint> const shown = rows(3, 0);
    ASSERT_TRUE(shown.contains(QStringLiteral("echo"))) << "the friend list never showed echo";
    qsizetype mark = lines.size();
    click(shown.value(QStringLiteral("echo")), 1, 2);
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput [^\"]*echo[^\"]*\" .*"), mark).hasMatch()) << "no conversation";
    mark = lines.size();
    type(QStringLiteral("smileys :) ;-) :( :D (Y) 8-)"));
    key(QStringLiteral("Return"));
    // Each side's line keeps its codes as typed.
    EXPECT_TRUE(waitFor(QStringLiteral("message \"demo\" smileys :\\) ;-\\) :\\( :D \\(Y\\) 8-\\)"), mark).hasMatch()) << "not sent as typed";
    EXPECT_TRUE(waitFor(QStringLiteral("message \"echo\" .*smileys.*"), mark).hasMatch()) << "echo never answered";
    EXPECT_TRUE(waitFor(QStringLiteral("transcript 2"), mark).hasMatch()) << "the transcript never showed both lines";
    screenshot(QStringLiteral("look-conversation-with-smileys"));
}

TEST_F(RealInputLook, EachPreferencesPaneShowsFromItsToolbarItemAndTheWindowKeepsItsCorner)
{
    qsizetype opening = 0;
    openPreferences(opening);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor(QStringLiteral("toolbar \"Webcam\" .*"), opening).hasMatch()) << "no toolbar";
    // Where the X server has the window, inside the window manager's frame.
    unsigned long number = 0;  // the X server's window: one for every pane
    auto const placed = [&](QString const& title) {
        QRect at;
        appframe::test::pumpUntil([&] { return !(at = windowNamed(title, &number)).isNull(); }, 10s);
        return at;
    };
    // Moved to the top of the screen, where the window manager leaves it room for every pane.
    qsizetype const moving = lines.size();
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^demo: General$"),
             QStringLiteral("windowmove"), QStringLiteral("--sync"), QStringLiteral("%1"), QStringLiteral("40"), QStringLiteral("40")});
    ASSERT_TRUE(waitFor(windowLine(QStringLiteral("demo: General")), moving).hasMatch()) << "the window did not move";
    QRect const general = placed(QStringLiteral("demo: General"));
    QPoint const corner = general.topLeft();
    unsigned long const window = number;
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return painted(general); }, 20s)) << "General was never drawn";
    screenshot(QStringLiteral("preferences-general"));

    // Each pane in the toolbar's order, and General again; the report drops the titles' "&".
    QStringList const panes{QStringLiteral("Connection"), QStringLiteral("Privacy"),      QStringLiteral("Messaging"),
                            QStringLiteral("Alerts"),     QStringLiteral("Display Image"), QStringLiteral("Voice  Calls"),
                            QStringLiteral("Webcam"),     QStringLiteral("General")};
    for (QString const& pane : panes) {
        // Where the toolbar has the item now: its latest report.
        QPoint const item = centreOf(QStringLiteral("toolbar"), pane, opening);
        qsizetype const mark = lines.size();
        click(item);
        EXPECT_TRUE(waitFor(windowLine(QStringLiteral("demo: ") + pane), mark, 20s).hasMatch()) << pane.toStdString() << " never showed";
        QRect const shown = placed(QStringLiteral("demo: ") + QString(pane).replace(QStringLiteral("  "), QStringLiteral(" & ")));
        EXPECT_EQ(shown.topLeft(), corner) << pane.toStdString() << ": the window moved";
        EXPECT_EQ(number, window) << pane.toStdString() << ": the window was made again";
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return painted(shown); }, 20s)) << pane.toStdString() << " was never drawn";
        if (pane == u"Messaging") {
            EXPECT_TRUE(waitFor(QStringLiteral("transcript 4"), opening).hasMatch()) << "the sample conversation never showed";
        }
        screenshot(QStringLiteral("preferences-") + QString(pane).replace(QStringLiteral("  "), QStringLiteral(" and ")).replace(u' ', u'-').toLower() +
                   (pane == u"General" ? QStringLiteral("-again") : QString()));
    }

    // Low on the screen, the tall Messaging pane moves the window up, into the screen.
    qsizetype const lowering = lines.size();
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^demo: General$"),
             QStringLiteral("windowmove"), QStringLiteral("--sync"), QStringLiteral("%1"), QStringLiteral("40"), QStringLiteral("700")});
    ASSERT_TRUE(waitFor(windowLine(QStringLiteral("demo: General")), lowering).hasMatch()) << "the window did not move";
    QPoint const item = centreOf(QStringLiteral("toolbar"), QStringLiteral("Messaging"), lowering);
    qsizetype const mark = lines.size();
    click(item);
    ASSERT_TRUE(waitFor(windowLine(QStringLiteral("demo: Messaging")), mark, 20s).hasMatch()) << "Messaging never showed";
    QRect shown;
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return (shown = placed(QStringLiteral("demo: Messaging"))).bottom() < 1024; }, 20s))
        << "the window reaches below the screen to " << shown.bottom();
    EXPECT_GT(shown.top(), 0) << "the title bar is above the screen";
    EXPECT_EQ(shown.left(), corner.x());
    EXPECT_EQ(number, window) << "the window was made again";
    screenshot(QStringLiteral("preferences-messaging-moved-up"));
}

// On a netbook's 1024x600 screen the tallest panes scroll inside a window that fits the screen:
// the Privacy pane's ignore list, at its bottom, is reached with the mouse wheel.
class RealInputSmallScreen : public RealInputLook {
protected:
    RealInputSmallScreen() : RealInputLook("1024x600x24") {}
};

TEST_F(RealInputSmallScreen, ATallPreferencesPaneScrollsInsideAWindowThatFitsTheScreen)
{
    qsizetype opening = 0;
    openPreferences(opening);
    ASSERT_FALSE(HasFatalFailure());
    qsizetype const moving = lines.size();  // placed: the toolbar's reports from here on are where it is
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^demo: General$"),
             QStringLiteral("windowmove"), QStringLiteral("--sync"), QStringLiteral("%1"), QStringLiteral("40"), QStringLiteral("40")});
    QRegularExpressionMatch const moved = waitFor(QStringLiteral("window \"demo: General\" 40 40 .*"), moving);
    ASSERT_TRUE(moved.hasMatch()) << "the window did not move";
    qsizetype const placed = lines.lastIndexOf(moved.captured(0));
    QString title = QStringLiteral("demo: General");
    for (QString const& pane : {QStringLiteral("Privacy"), QStringLiteral("Webcam")}) {
        qsizetype const mark = lines.size();
        ASSERT_TRUE(clickTaken(title, centreOf(QStringLiteral("toolbar"), pane, placed)));
        title = QStringLiteral("demo: ") + pane;
        ASSERT_TRUE(waitFor(windowLine(QStringLiteral("demo: ") + pane), mark, 20s).hasMatch()) << pane.toStdString() << " never showed";
        QRect shown;
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return (shown = windowNamed(QStringLiteral("demo: ") + pane)).bottom() < 600 && shown.top() >= 0; }, 20s))
            << pane.toStdString() << " reaches below the screen to " << shown.bottom();
        screenshot(QStringLiteral("small-screen-") + pane.toLower());
        click(QPoint(shown.center().x(), shown.center().y() + 40), 5, 12);  // the wheel, down
        screenshot(QStringLiteral("small-screen-") + pane.toLower() + QStringLiteral("-scrolled"));
    }
}

} // namespace
