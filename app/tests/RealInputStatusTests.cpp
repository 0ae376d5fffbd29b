// The account's status and its session driven with real mouse and key events: every status
// chosen from the friend list's status button and from Friends ▸ Change Status, and a sign-out
// followed by a sign-in with Return in the sign-in pane.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputStatus : public RealInput {
protected:
    // What the friend list's status button reads now, and where it is.
    QRegularExpressionMatch statusButton(qsizetype from = 0)
    {
        return waitFor(QStringLiteral("status \"([^\"]*)\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)"), from);
    }
    // Chooses the item of the menu that the click at `opener` shows.
    void choose(QPoint opener, QString const& item)
    {
        qsizetype const mark = lines.size();
        click(opener);
        QPoint const at = centreOf(QStringLiteral("menu"), item, mark);
        ASSERT_FALSE(HasFailure()) << "no \"" << item.toStdString() << "\" in the menu";
        click(at);
    }
    // Waits until the status button reads the text; the program must be running still.
    void expectStatus(QString const& shown, qsizetype from)
    {
        EXPECT_TRUE(waitFor(QStringLiteral("status \"") + QRegularExpression::escape(shown) + QStringLiteral("\" .*"), from).hasMatch())
            << "the friend list never showed " << shown.toStdString();
        ASSERT_EQ(program.state(), QProcess::Running) << "the program ended after choosing " << shown.toStdString();
    }
    // Whether the screen shows a field's light base near the right end of the rectangle (clear of
    // its text), not the black of a window not yet painted nor the grey of the window behind it.
    static bool drawnAsField(QRect const& field)
    {
        XConnection const connection = openDisplay();
        Display* const display = connection.get();
        if (!display)
            return false;
        XImage* const pixel = XGetImage(display, DefaultRootWindow(display), field.right() - 4, field.center().y(), 1, 1, AllPlanes, ZPixmap);
        QColor const shown = pixel ? QColor::fromRgb(QRgb(XGetPixel(pixel, 0, 0))) : QColor();
        if (pixel)
            XDestroyImage(pixel);
        return shown.isValid() && shown.lightness() > 245;
    }
};

TEST_F(RealInputStatus, EveryStatusChosenFromTheStatusButtonAndTheFriendsMenuIsShownAndTheProgramStaysUp)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";
    QRegularExpressionMatch const first = statusButton();
    ASSERT_TRUE(first.hasMatch()) << "no status button";
    QPoint const button = QRect(first.captured(2).toInt(), first.captured(3).toInt(), first.captured(4).toInt(), first.captured(5).toInt()).center();
    screenshot(QStringLiteral("status-1-available"));

    // Each state, and back.
    QStringList const states = {QStringLiteral("Busy"), QStringLiteral("Be Right Back"), QStringLiteral("Stepped Out"),
                                QStringLiteral("Invisible to Everyone"), QStringLiteral("Available")};
    int shot = 2;
    for (QString const& status : states) {
        qsizetype const mark = lines.size();
        choose(button, status);
        ASSERT_FALSE(HasFatalFailure());
        expectStatus(status, mark);
        ASSERT_FALSE(HasFatalFailure());
        screenshot(QStringLiteral("status-%1-%2").arg(shot++).arg(status.toLower().replace(u' ', u'-')));
    }

    // The same from the menu bar: Friends ▸ Change Status ▸ each state, then back.
    for (QString const& status : states) {
        qsizetype mark = lines.size();
        click(centreOf(QStringLiteral("menubar"), QStringLiteral("Friends")));
        QPoint const change = centreOf(QStringLiteral("menu"), QStringLiteral("Change Status"), mark);
        ASSERT_FALSE(HasFailure());
        mark = lines.size();
        click(change);  // opens the submenu
        QPoint const item = centreOf(QStringLiteral("menu"), status, mark);
        ASSERT_FALSE(HasFailure());
        mark = lines.size();
        click(item);
        expectStatus(status, mark);
        ASSERT_FALSE(HasFatalFailure());
    }
    screenshot(QStringLiteral("status-%1-menu-bar").arg(shot));

    // Still answering: the menu bar opens its menus.
    qsizetype const mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("Friends")));
    EXPECT_TRUE(waitFor(QStringLiteral("menu \"Change Status\" .*"), mark, 20s).hasMatch()) << "the menu bar took no input";
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(RealInputStatus, AfterSignOutReturnInTheSignInPaneSignsInAgain)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(rows(3, 0).isEmpty()) << "the friend list never showed";

    // File ▸ Sign Out: the sign-in pane, with the keyboard in its password field.
    qsizetype mark = lines.size();
    click(centreOf(QStringLiteral("menubar"), QStringLiteral("File")));
    QPoint const signOut = centreOf(QStringLiteral("menu"), QStringLiteral("Sign Out"), mark);
    ASSERT_FALSE(HasFailure());
    mark = lines.size();
    click(signOut);
    QRegularExpressionMatch const field = waitFor(QStringLiteral("focus \"QLineEdit Friends\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)"), mark);
    ASSERT_TRUE(field.hasMatch()) << "no sign-in pane";
    QRect const fieldRect(field.captured(1).toInt(), field.captured(2).toInt(), field.captured(3).toInt(), field.captured(4).toInt());
    EXPECT_TRUE(appframe::test::pumpUntil([&] { return drawnAsField(fieldRect); }, 20s)) << "the sign-in pane was never drawn";
    screenshot(QStringLiteral("sign-in-1-pane"));

    // Return takes the saved account and its token: under way, then the friend list again.
    mark = lines.size();
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor(QStringLiteral("signInStatus \"Signing in…\" .*"), mark, 20s).hasMatch()) << "no sign-in under way";
    EXPECT_FALSE(rows(3, mark).isEmpty()) << "Return did not sign in again";
    screenshot(QStringLiteral("sign-in-2-signed-in"));
    EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
