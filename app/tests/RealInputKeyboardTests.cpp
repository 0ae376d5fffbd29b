// The program driven with the keyboard alone, with real key events under a window manager: the
// menu bar opened with F10, with Alt and by mnemonics, Preferences with Ctrl+,, a conversation opened with
// Ctrl+N whose input Tab leaves for the toolbar, and the Send a Text Message panel closed with
// Escape after a refused number.

#include "app/tests/RealInputFixture.h"

namespace {

using namespace std::chrono_literals;
using parlane_test::RealInput;

class RealInputKeyboard : public RealInput {
protected:
    RealInputKeyboard() : RealInput("1024x700x24") {}

    void startWithFriends()
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(rows(3, 0).contains(QStringLiteral("echo"))) << "the friend list never showed";
        activate(QStringLiteral("Friends"));
        ASSERT_TRUE(appframe::test::pumpUntil([&] { return activeWindow() == QStringLiteral("Friends"); }, 10s))
            << "the friend list is not the active window";
    }
    // Presses the keys and waits for the report line; false when it did not come.
    bool keysShow(QStringList const& keys, QString const& pattern, std::chrono::milliseconds bound = 20s)
    {
        qsizetype const mark = lines.size();
        for (QString const& each : keys)
            key(each);
        return waitFor(pattern, mark, bound).hasMatch();
    }
    // Waits until the contents of the window of that title are drawn (not all black, as the X
    // server leaves a window before its first paint).
    bool painted(QString const& title)
    {
        return appframe::test::pumpUntil(
            [&] {
                QRect const shown = windowNamed(title);
                XConnection const connection = openDisplay();
                if (shown.isEmpty() || !connection)
                    return false;
                XImage* const image = XGetImage(connection.get(), DefaultRootWindow(connection.get()), shown.x(), shown.y(),
                                                unsigned(shown.width()), unsigned(shown.height()), AllPlanes, ZPixmap);
                if (!image)
                    return false;
                bool drawn = false;
                for (int y = 0; y < shown.height() && !drawn; y += 4)
                    for (int x = 0; x < shown.width() && !drawn; x += 4)
                        drawn = (XGetPixel(image, x, y) & 0xffffffu) != 0;
                XDestroyImage(image);
                return drawn;
            },
            10s);
    }
    // Waits until no window of that title is shown.
    bool gone(QString const& title)
    {
        return appframe::test::pumpUntil([&] { return windowNamed(title).isNull(); }, 10s);
    }
};

TEST_F(RealInputKeyboard, TheMenusPreferencesAConversationsToolbarAndTheTextPanelAnswerTheKeyboard)
{
    startWithFriends();
    ASSERT_FALSE(HasFatalFailure());

    // F10 opens the first menu; Escape closes it.
    ASSERT_TRUE(keysShow({QStringLiteral("F10")}, QStringLiteral("menu \"About Parlane\" .*"))) << "F10 opened no menu";
    screenshot(QStringLiteral("keyboard-1-f10"));
    key(QStringLiteral("Escape"));
    key(QStringLiteral("Escape"));  // the bar, which kept the keyboard
    // Alt alone selects the bar's first title, Down opens its menu.
    ASSERT_TRUE(keysShow({QStringLiteral("alt"), QStringLiteral("Down")}, QStringLiteral("menu \"About Parlane\" .*"))) << "Alt, Down opened no menu";
    key(QStringLiteral("Escape"));
    key(QStringLiteral("Escape"));

    // Ctrl+, opens Preferences; Ctrl+W closes it.
    qsizetype const asked = lines.size();
    key(QStringLiteral("ctrl+comma"));
    placedItem(QStringLiteral("demo: General"), QStringLiteral("toolbar"), QStringLiteral("General"), asked);
    ASSERT_FALSE(HasFailure()) << "Ctrl+, opened no Preferences";
    activate(QStringLiteral("demo: General"));
    EXPECT_TRUE(painted(QStringLiteral("demo: General")));
    screenshot(QStringLiteral("keyboard-2-preferences"));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(gone(QStringLiteral("demo: General"))) << "Preferences did not close";

    // Alt+W opens the Window menu, A its Address Book.
    activate(QStringLiteral("Friends"));
    ASSERT_TRUE(keysShow({QStringLiteral("alt+w")}, QStringLiteral("menu \"Address Book\" .*"))) << "Alt+W opened no Window menu";
    screenshot(QStringLiteral("keyboard-3-window-menu"));
    ASSERT_TRUE(keysShow({QStringLiteral("a")}, QStringLiteral("toolbar \"Add Contact\" .*"))) << "A opened no address book";
    activate(QStringLiteral("Address Book"));
    screenshot(QStringLiteral("keyboard-4-address-book"));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(gone(QStringLiteral("Address Book"))) << "the address book did not close";

    // Ctrl+N asks for the friend; Tab leaves the conversation's input and goes on to the
    // toolbar's buttons (the emoticons' button beside the input comes first), and Shift+Tab comes
    // back.
    activate(QStringLiteral("Friends"));
    ASSERT_TRUE(keysShow({QStringLiteral("ctrl+n")}, QStringLiteral("focus \"[^\"]* New Instant Message\" .*"))) << "no picker";
    qsizetype const picked = lines.size();
    type(QStringLiteral("echo"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlAutoResizingTextInput echo\" .*"), picked).hasMatch()) << "no conversation with echo";
    qsizetype const shown = placed(QStringLiteral("echo"), picked);  // where the window manager put it
    ASSERT_GE(shown, 0) << "no window \"echo\"";
    centreOf(QStringLiteral("toolbar"), QStringLiteral("Send File"), shown);  // the toolbar reported there
    QRect toolbar;
    QRegularExpression const item(QStringLiteral("^toolbar \".*\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
    for (qsizetype at = shown; at < lines.size(); ++at)
        if (QRegularExpressionMatch const m = item.match(lines[at]); m.hasMatch())
            toolbar |= QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    ASSERT_FALSE(toolbar.isNull()) << "the conversation's toolbar was not reported";
    QStringList reached;
    int tabs = 0;
    for (bool inToolbar = false; !inToolbar && tabs < 4; ++tabs) {
        qsizetype const mark = lines.size();
        key(QStringLiteral("Tab"));
        QRegularExpressionMatch const focused = waitFor(QStringLiteral("focus \"(\\w+) echo\" (-?\\d+) (-?\\d+) (\\d+) (\\d+)"), mark);
        ASSERT_TRUE(focused.hasMatch()) << "Tab moved the focus nowhere after " << reached.join(", ").toStdString();
        reached << focused.captured(1);
        inToolbar = toolbar.contains(QRect(focused.captured(2).toInt(), focused.captured(3).toInt(), focused.captured(4).toInt(),
                                           focused.captured(5).toInt()).center());
    }
    EXPECT_LE(tabs, 3) << "Tab never reached the toolbar: " << reached.join(", ").toStdString();
    EXPECT_NE(reached.value(0), QStringLiteral("PrlAutoResizingTextInput")) << "Tab kept the focus in the input";
    screenshot(QStringLiteral("keyboard-5-tab-to-the-toolbar"));
    qsizetype const back = lines.size();
    for (int each = 0; each < tabs; ++each)
        key(QStringLiteral("shift+Tab"));
    EXPECT_TRUE(reported(
        [&] {
            qsizetype const last = lines.lastIndexOf(QRegularExpression(QStringLiteral("^focus .*")));
            return last >= back && lines[last].startsWith(QStringLiteral("focus \"PrlAutoResizingTextInput echo\""));
        },
        10s))
        << "Shift+Tab did not come back to the input";
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(gone(QStringLiteral("echo"))) << "the conversation did not close";

    // File ▸ New Text Message… by its mnemonics; a number that cannot be texted is told, and
    // Escape then closes the panel, after which the friend list takes the keys again.
    activate(QStringLiteral("Friends"));
    ASSERT_TRUE(keysShow({QStringLiteral("alt+f"), QStringLiteral("t")}, QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*")))
        << "no text panel";
    qsizetype mark = lines.size();
    type(QStringLiteral("0612345678"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(QStringLiteral("alert \"Text Message Not Sent\" .*"), mark).hasMatch()) << "no notice";
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"QPushButton [^\"]*\" .*"), mark).hasMatch()) << "the notice has not come up";
    mark = lines.size();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor(QStringLiteral("focus \"PrlSearchField Send a Text Message\" .*"), mark).hasMatch()) << "the panel went away";
    screenshot(QStringLiteral("keyboard-6-text-panel-after-the-notice"));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(gone(QStringLiteral("Send a Text Message"))) << "Escape did not close the panel";
    screenshot(QStringLiteral("keyboard-7-text-panel-closed"));
    activate(QStringLiteral("Friends"));
    EXPECT_TRUE(keysShow({QStringLiteral("F10")}, QStringLiteral("menu \"About Parlane\" .*"))) << "the friend list takes no keys";
    key(QStringLiteral("Escape"));
    key(QStringLiteral("Escape"));
}

} // namespace
