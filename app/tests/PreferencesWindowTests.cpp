// The preferences window: its pane table, opening panes by owner and by key, the signed-out rule
// at toolbar validation, the title, the pane protocol and the font panel's responder.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/Conversations/Styles/PrlStyle.h"
#include "app/PreferencePanes/PrlAlertsPreferences.h"
#include "app/PreferencePanes/PrlConnectionPreferences.h"
#include "app/PreferencePanes/PrlGeneralPreferences.h"
#include "app/tests/PreferencePanesFixture.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Fonts.h"
// The window makes the Messaging pane's web view at its first show: this test program runs the
// web engine.
#include "platform/appframe/WebEngineSanitizerOptions.h"

namespace {

// Takes the store, the environment and the signed-in flag from the panes' fixture and adds the
// window. The members are in a fixed order: the stored toolbar layout and the style controller
// must be in place before the window is built, and the window goes first at destruction, while
// both still exist.
class PreferencesWindowTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    PrlPreferencesModule* paneAt(int index) { return window->owners().at(size_t(index)); }
    // Finds the shown pane among the owners and takes the key at the same index of the pane table,
    // so it relies on both having one order. It is empty while no pane is shown.
    QString shownKey()
    {
        for (size_t index = 0; index < window->owners().size(); ++index)
            if (window->owners()[index] == window->shownPane())
                return QString::fromLatin1(PrlPreferencesWindowController::paneTable()[index].key);
        return {};
    }
    // Asking is not neutral: validation can switch the shown pane when the user is signed out, and
    // it can put the separator into the toolbar.
    QStringList enabledItems()
    {
        window->toolbar()->validateVisibleItems();
        QStringList enabled;
        // Standard items such as the separator are left out, so only panes are counted.
        for (appframe::ToolbarItem* item : window->toolbar()->items())
            if (item->isEnabled() && !appframe::ToolbarItem::isStandardIdentifier(item->itemIdentifier()))
                enabled << item->itemIdentifier();
        return enabled;
    }

    // A toolbar layout stored by an earlier run.
    bool const layoutStored = (prefs.setObject(QVariantMap{{"ItemIdentifiers", QVariantList{"Alerts"}}}, "ToolbarConfiguration NSPreferences",
                                               prefs.appDomain()),
                               true);
    // The Messaging pane, made with the others at the window's first show, lists the styles.
    ScratchFolder userStyles;
    // The built-in styles come from the program's own bundle, the user's from a scratch folder, so
    // styles installed on the machine play no part.
    PrlStyleController styleController{PrlStylePlaces{appframe::Bundle::main().pathForResource(QStringLiteral("Styles"), {}),
                                                      userStyles.path("Styles"), {userStyles.path("Styles")}},
                                       {}, {}};
    // The comma expression stores the pointer as a side effect of initialising the flag, which
    // places it before the window's construction.
    bool const stylesSet = (styles = &styleController, true);
    std::unique_ptr<PrlPreferencesWindowController> window = std::make_unique<PrlPreferencesWindowController>(environment);
};

} // namespace

TEST_F(PreferencesWindowTest, HoldsTheEightPanesInTheTablesOrder)
{
    struct Row {
        char const* title;
        char const* key;
        char const* nib;
        char const* image;
    };
    // Title, key, nib and image do not follow from one another: "Display Image" has the key
    // "personal", and "Voice & Calls" has the image "mobile". Each is therefore spelled out.
    Row const rows[] = {
        {"General", "general", "GeneralPreferences", "GeneralPreferences"},
        {"Connection", "connection", "ConnectionPreferences", "ConnectionPreferences"},
        {"Privacy", "privacy", "PrivacyPreferences", "PrivacyPreferences"},
        {"Messaging", "messaging", "MessagingPreferences", "MessagingPreferences"},
        {"Alerts", "alerts", "AlertsPreferences", "AlertsPreferences"},
        {"Display Image", "personal", "PersonalPreferences", "PersonalPreferences"},
        {"Voice & Calls", "calling", "CallingPreferences", "mobile"},
        {"Webcam", "webcam", "WebcamPreferences", "WebcamPreferences"},
    };
    // The loop uses the same index for the rows and the owners, so a different count has to stop
    // the test first.
    ASSERT_EQ(window->owners().size(), std::size(rows));
    // The stored toolbar layout (it named Alerts alone) was removed: the toolbar follows the table.
    EXPECT_FALSE(prefs.objectForKey("ToolbarConfiguration NSPreferences", prefs.appDomain()).isValid());
    QStringList titles;
    for (size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].key);
        PrlPreferencesModule* const pane = window->owners()[index];
        titles << QString::fromUtf8(rows[index].title);
        EXPECT_EQ(window->paneForKey(QString::fromLatin1(rows[index].key)), pane);
        EXPECT_EQ(pane->preferencesNibName(), QString::fromLatin1(rows[index].nib));
        EXPECT_EQ(pane->imageName(), QString::fromLatin1(rows[index].image));
        EXPECT_FALSE(pane->hasChangesPending());
        EXPECT_FALSE(pane->isResizable());
    }
    // The toolbar identifies its items by title, not by key. No separator is in the list yet, as
    // no validation has run.
    EXPECT_EQ(window->toolbar()->itemIdentifiers(), titles);
    EXPECT_FALSE(window->usesButtons());
    // A pane can also be fetched by its class.
    EXPECT_NE(window->pane<PrlGeneralPreferences>(), nullptr);
    EXPECT_NE(window->pane<PrlConnectionPreferences>(), nullptr);
    EXPECT_NE(window->pane<PrlAlertsPreferences>(), nullptr);
}

TEST_F(PreferencesWindowTest, OpensPanesByKeyAndByOwnerUnderTheSignedOutRule)
{
    struct Case {
        bool signedIn;
        char const* key;       // asked for
        char const* expected;  // shown afterwards ("" for nothing shown yet)
    };
    // The cases build on each other, since one window goes through all of them. "nothing" leaves
    // "personal" up from the case before; signed out, "webcam" and "alerts" end at "general",
    // while "connection" opens as asked.
    Case const cases[] = {
        {true, "Privacy", ""},  // keys are exact
        {true, "", ""},
        {true, "privacy", "privacy"},
        {true, "personal", "personal"},
        {true, "nothing", "personal"},
        {false, "webcam", "general"},
        {false, "connection", "connection"},
        {false, "alerts", "general"},
        {true, "alerts", "alerts"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        // The flag is set before the call because the rule is applied when a pane is asked for.
        signedIn = c.signedIn;
        window->showPreferencesPanelForKey(QString::fromLatin1(c.key));
        EXPECT_EQ(shownKey(), QString::fromLatin1(c.expected));
    }
    // Without an owner the pane shown last stays; the window shows it.
    signedIn = false;
    // Nothing is asked for, so the signed-out rule does not move the window to another pane, even
    // though "alerts" could not be opened by key now.
    window->showPreferencesPanelForOwner(nullptr);
    EXPECT_EQ(shownKey(), "alerts");
    EXPECT_TRUE(window->window()->isVisible());
}

TEST_F(PreferencesWindowTest, TitleNamesThePrimaryUserWhileSignedIn)
{
    window->showPreferencesPanelForKey("connection");
    EXPECT_EQ(window->window()->windowTitle(), "alice: Connection");
    signedIn = false;
    // The controller works the title out from the flag at the moment it is asked, so the name is
    // gone without another pane being shown.
    EXPECT_EQ(window->windowTitle(), "Connection");
}

TEST_F(PreferencesWindowTest, ToolbarValidationAddsOneSeparatorAndSwitchesToGeneralWhenSignedOut)
{
    window->showPreferencesPanelForKey("alerts");
    // Signed in, all eight panes are enabled. This first walk is also what asks for the separator.
    EXPECT_EQ(enabledItems().size(), 8);
    QCoreApplication::processEvents();  // the separator goes in once the walk is over
    // A second walk, to show that a separator already in place is not added again.
    enabledItems();
    QCoreApplication::processEvents();
    QStringList identifiers = window->toolbar()->itemIdentifiers();
    EXPECT_EQ(identifiers.count(appframe::ToolbarItem::separatorIdentifier), 1);
    // General is at 0 and Connection at 1, so the separator stands at 2 and Privacy moves to 3.
    EXPECT_EQ(identifiers.indexOf(appframe::ToolbarItem::separatorIdentifier), 2);
    // The separator is a thin line between Connection and Privacy, not an item's room.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    // The place of an item's widget within the toolbar. It means something only once the window is
    // laid out, hence the wait above.
    auto const button = [&](int index) { return window->toolbar()->widgetForAction(window->toolbar()->items().at(index))->geometry(); };
    // QRect::right() is left + width - 1, so two buttons that touch measure 1 here and not 0.
    int const parted = button(3).left() - button(1).right();
    int const adjacent = button(4).left() - button(3).right();
    // The separator may add its own width and one more ordinary gap. With neighbours 1 apart, the
    // distance from Connection to Privacy may be 2 plus the separator's width.
    EXPECT_LE(parted, 2 * adjacent + appframe::ToolbarItem::separatorWidth) << "Connection to Privacy " << parted << ", Privacy to Messaging " << adjacent;
    EXPECT_LT(button(2).width(), button(1).width() / 2);

    signedIn = false;
    // Alerts is shown when this walk runs signed out: six items go off, and the window turns to
    // General.
    EXPECT_EQ(enabledItems(), (QStringList{"General", "Connection"}));
    EXPECT_EQ(shownKey(), "general");
    window->showPreferencesPanelForKey("connection");
    // Connection may stay up while signed out, so the walk leaves it alone.
    enabledItems();
    EXPECT_EQ(shownKey(), "connection");
}

TEST_F(PreferencesWindowTest, PanesLoadOnceAndSaveWhenLeftOrClosed)
{
    auto* const alerts = window->pane<PrlAlertsPreferences>();
    prefs.setEnableAlertSoundsFlag(true);
    prefs.setSoundID(-1, 0);
    // The preview below is expected to find this file in the bundle's resources, so it is written
    // before the pane opens. Its four bytes are no real sound; only the path and the number of
    // stops are looked at.
    ASSERT_TRUE(writeFile(scratch.path("Resources/send_message.wav"), "RIFF"));
    // The window is built, but a pane's view is loaded when the pane is first shown.
    EXPECT_FALSE(alerts->isViewLoaded());
    window->showPreferencesPanelForKey("alerts");
    ASSERT_TRUE(alerts->isViewLoaded());
    EXPECT_TRUE(alerts->view()->title().isEmpty());

    // A preview sound plays until the pane is left, and again until the window closes.
    alerts->playSoundCheckbox->click();
    // Called directly with the menu as sender, as if a sound had been chosen in it.
    alerts->doSoundMenu(alerts->soundMenu);
    EXPECT_EQ(alerts->previewSound(), scratch.path("Resources/send_message.wav"));
    window->showPreferencesPanelForKey("general");
    // Leaving the pane stops the sound once and clears the preview.
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(alerts->previewSound().isEmpty());

    window->showPreferencesPanelForKey("alerts");
    // The checkbox is not clicked again, as a second click would turn it back.
    alerts->doSoundMenu(alerts->soundMenu);
    // Closing leaves the pane as well, so the stop is counted again: two in all.
    window->window()->close();
    EXPECT_EQ(stops, 2);
}

TEST_F(PreferencesWindowTest, AnAmpersandInAPaneTitleIsShownAsItStands)
{
    window->showPreferencesPanelForKey("calling");
    appframe::ToolbarItem* item = nullptr;
    // Looked up by identifier, since the separator shifts the positions once it is in the toolbar.
    for (appframe::ToolbarItem* each : window->toolbar()->items())
        if (each->itemIdentifier() == "Voice & Calls")
            item = each;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label(), "Voice & Calls");
    auto* const button = qobject_cast<QToolButton*>(window->toolbar()->widgetForAction(item));
    ASSERT_TRUE(button);
    // As a button draws its text: "&&" is one ampersand, a lone "&" marks a mnemonic and goes.
    QString drawn = button->text();
    // Each pair is parked as a private-use character while single ampersands are removed, then put
    // back as one. "Voice && Calls" comes out as "Voice & Calls"; an unescaped "Voice & Calls"
    // would lose its ampersand here and fail.
    drawn.replace("&&", QChar(0xE000)).remove('&').replace(QChar(0xE000), "&");
    EXPECT_EQ(drawn, "Voice & Calls");
    // The item's menu form and the window's title are expected with the plain text, not the
    // doubled ampersand of the button.
    EXPECT_EQ(item->menuFormRepresentation()->title(), "Voice & Calls");
    EXPECT_EQ(window->window()->windowTitle(), "alice: Voice & Calls");
}

TEST_F(PreferencesWindowTest, OneWindowOneCheckedPaneItsCornerKeptAndItsHeightThePanes)
{
    window->showPreferencesPanelForKey("general");
    QWidget* const shown = window->window();
    shown->move(120, 80);
    QCoreApplication::processEvents();
    // Read back once the events are handled, so the comparison uses the place the window really
    // got.
    QPoint const corner = shown->pos();
    // The handle of the native window. Were the window made again, the handle would change and the
    // user would see it vanish and return.
    WId const native = shown->winId();
    QMap<QString, int> heights;
    for (char const* key : {"alerts", "privacy", "general", "connection"}) {
        SCOPED_TRACE(key);
        window->showPreferencesPanelForKey(QString::fromLatin1(key));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown->winId(), native) << "never made again";
        EXPECT_EQ(shown->pos(), corner);
        heights[key] = shown->height();
        QStringList checked;
        for (appframe::ToolbarItem* item : window->toolbar()->items())
            if (item->isChecked())
                checked << item->itemIdentifier();
        // The pane items behave as one group: showing a pane checks its item and unchecks the
        // previous one.
        EXPECT_EQ(checked.size(), 1) << checked.join(", ").toStdString();
        EXPECT_EQ(window->paneForKey(shownKey()), window->paneForKey(QString::fromLatin1(key)));
        for (size_t index = 0; index < window->owners().size(); ++index) {
            if (window->owners()[index] == window->shownPane()) {
                // From the shown pane to its title in the table, which is also the item's
                // identifier. value(0) gives an empty string when nothing is checked, so a failure
                // is reported without reading past the list.
                EXPECT_EQ(checked.value(0), QString::fromUtf8(PrlPreferencesWindowController::paneTable()[index].title));
            }
        }
    }
    EXPECT_NE(heights["general"], heights["connection"]) << "the height follows the pane";

    // A pane that would reach below the screen moves the window up, into the screen as far as it
    // fits; the window is not made again for the web view of the Messaging pane either.
    QRect const area = shown->screen()->availableGeometry();
    // Only about 100 pixels are left below the window's top, too few for the pane to come.
    shown->move(area.left() + 10, area.bottom() - 100);
    QCoreApplication::processEvents();
    window->showPreferencesPanelForKey("messaging");
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->winId(), native);
    // The move is upwards only; the left edge stays where it was put.
    EXPECT_EQ(shown->x(), area.left() + 10);
    // Either the bottom is on the screen, or the pane is too tall for that and the window starts
    // at the top of the free area.
    EXPECT_TRUE(shown->geometry().bottom() <= area.bottom() || shown->y() == area.top()) << shown->y() << " " << shown->height();

    // Once a pane that fits is shown, the window goes back to where it stood; when the user moved
    // it meanwhile, it stays where the user put it.
    window->showPreferencesPanelForKey("general");
    QCoreApplication::processEvents();
    // Five pixels from the right and bottom edges at the height of the General pane, so a taller
    // pane cannot open here without moving the window.
    QPoint const home(area.right() - shown->width() - 5, area.bottom() - shown->height() - 5);
    // The null point stands for a user who leaves the window alone, the other for one who drags it
    // 20 left and 30 up.
    for (QPoint const userMove : {QPoint(), QPoint(-20, -30)}) {
        SCOPED_TRACE(userMove.x());
        shown->move(home);
        QCoreApplication::processEvents();
        window->showPreferencesPanelForKey("messaging");
        QCoreApplication::processEvents();
        // Had the window not been moved, going back would prove nothing, so the round ends here in
        // that case.
        ASSERT_NE(shown->pos(), home) << "the Messaging pane fits where the General pane does";
        QPoint const moved = shown->pos() + userMove;
        // With the null point this moves the window to where it already is, which must not count
        // as a move by the user.
        shown->move(moved);
        QCoreApplication::processEvents();
        window->showPreferencesPanelForKey("general");
        QCoreApplication::processEvents();
        // Left alone, the window returns to its old place; dragged, it keeps the new one, even
        // though the old place would fit again.
        EXPECT_EQ(shown->pos(), userMove.isNull() ? home : moved);
    }
}

// Every pane fits the screen: one taller than the screen's free area (here with large text, as on
// a HiDPI screen) scrolls inside a window that fits, and each of its controls can be scrolled into
// sight; one that fits does not scroll.
TEST_F(PreferencesWindowTest, EveryPaneFitsTheScreenAndATallOneScrolls)
{
    QFont const font = QApplication::font();
    QFont large = font;
    // 1.6 times the usual size, so 10 points become 16. It is set before the first show, when the
    // panes' views are made.
    large.setPointSizeF(font.pointSizeF() * 1.6);
    QApplication::setFont(large);
    window->showPreferencesPanelForKey("general");
    QWidget* const shown = window->window();
    QRect const area = shown->screen()->availableGeometry();
    auto* const scroller = shown->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    int scrolled = 0;
    for (auto const& row : PrlPreferencesWindowController::paneTable()) {
        SCOPED_TRACE(row.key);
        window->showPreferencesPanelForKey(QString::fromLatin1(row.key));
        QCoreApplication::processEvents();
        // The frame counts too: a title bar pushed above the screen could not be reached to move
        // the window.
        EXPECT_LE(shown->frameGeometry().height(), area.height());
        EXPECT_TRUE(shown->frameGeometry().top() >= area.top() && shown->frameGeometry().bottom() <= area.bottom())
            << "the window's top and bottom stay on the screen";
        QWidget* const pane = window->shownPane()->view();
        // The pane's wish is compared with the room it got, and the scroll bar must be there
        // exactly when the wish is greater.
        bool const tall = pane->sizeHint().height() > scroller->viewport()->height();
        EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), tall);
        EXPECT_GE(scroller->viewport()->width(), pane->sizeHint().width()) << "never cut at the side";
        // Adds 1 for a pane that is too tall and 0 for the others.
        scrolled += tall;
        for (QWidget* const control : pane->findChildren<QAbstractButton*>()) {
            // Visibility is asked relative to the pane, which passes over controls the pane itself
            // hides; those cannot be scrolled to.
            if (!control->isVisibleTo(pane))
                continue;
            // With no margin, the scroller moves just far enough to show the control, and the next
            // lines check that the whole of it is in view.
            scroller->ensureWidgetVisible(control, 0, 0);
            QRect const inViewport(control->mapTo(scroller->viewport(), QPoint()), control->size());
            EXPECT_TRUE(scroller->viewport()->rect().contains(inViewport)) << control->objectName().toStdString();
        }
    }
    // Together with the next line this makes sure both kinds of pane occurred, one that scrolls
    // and one that does not; otherwise half of the test would have checked nothing.
    EXPECT_GT(scrolled, 0) << "the test screen is smaller than the tallest pane";
    EXPECT_LT(scrolled, int(PrlPreferencesWindowController::paneTable().size())) << "a pane that fits does not scroll";
    // The window goes first, so its panes are not laid out again when the font is put back for the
    // tests that follow.
    window.reset();
    QApplication::setFont(font);
}

// Escape and the Close Window command (Ctrl+W) close the window.
TEST_F(PreferencesWindowTest, EscapeAndCloseWindowCloseIt)
{
    for (bool const escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Close Window");
        window->showPreferencesPanelForKey("connection");
        QWidget* const shown = window->window();
        // The key goes to the widget with the focus and the command names no target, so both
        // depend on the window being active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        // Escape is sent to the focused control, as a keyboard would, and has to find its way up
        // to the window. Without a focused control the window gets it directly.
        if (escape)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shown, Qt::Key_Escape);
        else
            EXPECT_TRUE(appframe::Application::shared().sendAction("performClose:", nullptr, nullptr));
        // Each round opens the window again, so this also shows that a closed window can be shown
        // once more.
        EXPECT_FALSE(shown->isVisible());
    }
}

TEST(FontPanelResponder, SendsOnlyWhatTheDelegateAnswers)
{
    // With no functions given, every mode is allowed: all 32 bits are set.
    PrlFontPanelResponder bare({});
    EXPECT_EQ(bare.validModesForFontPanel(), 0xFFFFFFFFu);
    bare.changeFont(&appframe::FontManager::shared());  // nothing to call
    bare.changeAttributes([](QVariantMap const& m) { return m; });

    QStringList calls;
    // In order: take the new font, give the current attributes, take the changed attributes, and
    // name the allowed modes. Each of the first three notes its call, and the comma expression
    // does so before it returns the attributes.
    PrlFontPanelResponder full({[&](QFont const& font) { calls << QStringLiteral("font %1").arg(font.pointSize()); },
                                [&] { return calls << "attributes", QVariantMap{{"Underline", 1}}; },
                                [&](QVariantMap const& m) { calls << "changed " + m.value("Underline").toString(); },
                                [] { return 0x707u; }});
    EXPECT_EQ(full.validModesForFontPanel(), 0x707u);
    QFont font;
    font.setPointSize(15);
    appframe::FontManager::shared().setSelectedFont(font);
    // The responder is reached by the action's name, as the font panel does it, and takes the font
    // from the manager that sent it: 15 points, as selected above.
    EXPECT_TRUE(full.tryToPerform("changeFont:", &appframe::FontManager::shared()));
    // The attributes are fetched, converted and handed back: "Underline" starts as 1, the
    // conversion makes it 2, and "changed 2" is noted.
    full.changeAttributes([](QVariantMap m) { return m.insert("Underline", 2), m; });
    EXPECT_EQ(calls, (QStringList{"font 15", "attributes", "changed 2"}));

    // One of the two attribute functions is not enough.
    PrlFontPanelResponder half({{}, [&] { return calls << "asked", QVariantMap{}; }, {}, {}});
    // There is nobody to take the result, so the attributes are not even asked for: "asked" is not
    // noted and the list stays at three.
    half.changeAttributes([](QVariantMap const& m) { return m; });
    EXPECT_EQ(calls.size(), 3);
}
