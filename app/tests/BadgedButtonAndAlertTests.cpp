// The badged button's image rebuilt from its base image, and the alert's check box read after a
// modal run and after a sheet.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <optional>

#include "app/UI/PrlAlert.h"
#include "app/UI/PrlBadgedButton.h"
#include "app/UI/PrlImageAdditions.h"
#include "app/tests/ControlsArtwork.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace artwork;

namespace {

// Whether the corner's 4 × 4 square of the 40 × 40 image holds badge paint (black or white).
bool badged(QImage const& image, int location)
{
    // Top left pixel of the square looked at: location 0 is the top right corner, 1 the bottom
    // right, 3 the top left, and 2 the bottom left. At location 0 the square covers x 35 to 38 and
    // y 1 to 4.
    QPoint const corner = location == 0 ? QPoint(35, 1) : location == 1 ? QPoint(35, 35) : location == 3 ? QPoint(1, 1) : QPoint(1, 35);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Anything but the base's blue counts as paint, so the answer means something only for
            // an image built on the blue base.
            if (image.pixelColor(corner + QPoint(x, y)) != blue)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(BadgedButton, RebuildsItsImageFromTheBaseAtEveryBadgeChange)
{
    PrlBadgedButton button;
    button.setBadgeText("3", 0);  // no image yet: the text is kept, nothing shown
    EXPECT_TRUE(button.image().isNull());
    EXPECT_EQ(button.badgeTextForLocation(0), "3");
    EXPECT_TRUE(button.badgeTextForLocation(1).isNull());

    button.setImage(solid({40, 40}, blue));
    button.setBadgeText("12", 1);  // the shown image becomes the base; both texts stamped
    // The pixel lies where location 0's badge is stamped. It is still blue in the base, so badges
    // are drawn on a copy and the next rebuild starts from a plain picture.
    EXPECT_EQ(button.originalImage().pixelColor(35, 1), blue);
    EXPECT_TRUE(badged(button.image(), 0));
    EXPECT_TRUE(badged(button.image(), 1));
    EXPECT_FALSE(badged(button.image(), 3));

    // The steps run in order on the same button, each starting from what the last one left. Badges
    // 0 and 1 are up at first; replacing 0 keeps both, clearing 1 leaves 0, clearing the empty
    // location 3 changes nothing, and clearing all leaves none.
    struct Step {
        char const* name;
        std::function<void()> change;
        std::vector<int> shown;
    };
    for (Step const& step : {Step{"replaced", [&] { button.setBadgeText("4", 0); }, {0, 1}},
                             Step{"cleared", [&] { button.clearBadgeTextForLocation(1); }, {0}},
                             Step{"cleared where none", [&] { button.clearBadgeTextForLocation(3); }, {0}},
                             Step{"all cleared", [&] { button.clearBadges(); }, {}}}) {
        step.change();
        for (int const location : {0, 1, 2, 3}) {
            bool const expected = std::find(step.shown.begin(), step.shown.end(), location) != step.shown.end();
            EXPECT_EQ(badged(button.image(), location), expected) << step.name << " " << location;
        }
    }
    EXPECT_EQ(button.image().pixelColor(35, 1), blue);  // the plain base, no badge left over

    // A new base shows at the next change only; a direct image lasts until then.
    button.setOriginalImage(solid({40, 40}, green));
    // The middle of the image is out of reach of the corner badges, so it tells which base is
    // shown. The corner check would take a green base for a badge.
    EXPECT_EQ(button.image().pixelColor(20, 20), blue);
    button.setBadgeText("1", 2);
    EXPECT_EQ(button.image().pixelColor(20, 20), green);
}

TEST(BadgedButton, SendsItsActionWithoutAPressedLook)
{
    PrlBadgedButton button("Mail");
    // The simulated click below goes to the button's centre, so the button is given a definite
    // size first.
    button.resize(60, 30);
    QImage const up = button.grab().toImage();
    button.setDown(true);
    EXPECT_EQ(button.grab().toImage(), up);
    button.setDown(false);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

namespace {

// Gives a new alert that the caller must see deleted: the modal tests hold it themselves, while a
// sheet goes by itself once it has ended. The titles make buttons 0, 1 and 2 in the order given.
PrlAlert* confirmation()
{
    return PrlAlert::alertWithMessageText("Close 2 conversations?", "Close", "Cancel", "Review", "Close 100% of them, %@ %d?");
}

} // namespace

TEST(AlertWithCheckBox, KeepsTheBoxsTextAndStateWhileShown)
{
    std::unique_ptr<PrlAlert> alert(confirmation());
    EXPECT_EQ(alert->informativeText(), "Close 100% of them, %@ %d?");  // never read as a format
    EXPECT_FALSE(alert->showsCheckbox());
    // -1 means there is no box, which keeps it apart from 0, a box that is not ticked.
    EXPECT_EQ(alert->checkboxState(), -1);
    EXPECT_TRUE(alert->checkboxText().isNull());
    alert->setCheckboxText("ignored");
    alert->setCheckboxState(1);
    EXPECT_EQ(alert->checkboxState(), -1);

    // The text and state set while there was no box were dropped, not saved up: the new box starts
    // empty and unticked.
    alert->setShowsCheckbox(true);
    EXPECT_TRUE(alert->checkboxText().isEmpty());
    EXPECT_EQ(alert->checkboxState(), 0);
    alert->setCheckboxText("Do not ask me again.");
    alert->setCheckboxState(1);
    EXPECT_EQ(alert->checkboxText(), "Do not ask me again.");
    EXPECT_EQ(alert->checkboxState(), 1);

    alert->setShowsCheckbox(false);  // off and on: a fresh box
    alert->setShowsCheckbox(true);
    EXPECT_TRUE(alert->checkboxText().isEmpty());
    EXPECT_EQ(alert->checkboxState(), 0);
}

TEST(AlertWithCheckBox, AnswersItsCodesAndTheBoxAfterAModalRunAndASheet)
{
    // A button's place in the row is not its code: button 0 answers 1, button 1 answers 0 and
    // button 2 answers -1.
    struct Case {
        int button;
        bool tick;
        int code;
    };
    Case const cases[] = {{0, true, 1}, {1, false, 0}, {2, true, -1}};
    for (Case const& c : cases) {
        std::unique_ptr<PrlAlert> alert(confirmation());
        alert->setShowsCheckbox(true);
        alert->setCheckboxText("Do not ask me again.");
        QList<appframe::Label*> const texts = alert->findChildren<appframe::Label*>(Qt::FindDirectChildrenOnly);
        ASSERT_GE(texts.size(), 2);
        QFont informative = texts[1]->font();
        // An unusual size, set before the run, so that finding 17 on the check box shows it took
        // the informative text's font and not a default.
        informative.setPointSize(17);
        texts[1]->setFont(informative);
        // runModal does not return until the alert is answered, so the clicks are queued
        // beforehand and carried out by the event loop of the modal run.
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(QApplication::activeModalWidget(), alert.get());
            EXPECT_TRUE(alert->findChild<QCheckBox*>()->isVisible());
            EXPECT_EQ(alert->focusWidget(), alert->buttons().front());  // the default button keeps the focus
            EXPECT_EQ(alert->findChild<QCheckBox*>()->font().pointSize(), 17);  // the informative text's
            if (c.tick)
                alert->findChild<QCheckBox*>()->click();
            // This click ends the run, so the box has to be ticked before it.
            alert->buttons()[std::size_t(c.button)]->click();
        });
        EXPECT_EQ(alert->runModal(), c.code);
        EXPECT_EQ(alert->checkboxState(), c.tick ? 1 : 0);
    }

    QWidget window;
    window.show();
    for (Case const& c : cases) {
        // The test only watches this alert and never deletes it. The pointer turns null when the
        // alert goes, which the end of the loop waits for.
        QPointer<PrlAlert> alert = confirmation();
        alert->setShowsCheckbox(true);
        // The box starts ticked here, so a click unticks it and the expected states are the
        // reverse of the modal loop's.
        alert->setCheckboxState(1);
        std::optional<std::pair<int, int>> ended;
        alert->beginSheetModalForWindow(&window, [&](appframe::Alert& sheet, int code) {
            // The box is read inside the handler, while the sheet is sure to exist, and the result
            // is kept for the checks below.
            ended = std::pair{code, static_cast<PrlAlert&>(sheet).checkboxState()};
        });
        if (c.tick)
            alert->findChild<QCheckBox*>()->click();  // on → off
        alert->buttons()[std::size_t(c.button)]->click();
        // No events are pumped between the click and this line, so the handler must have run
        // within the click itself.
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->first, c.code);
        EXPECT_EQ(ended->second, c.tick ? 0 : 1);
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return alert.isNull(); }));
    }
}

// Each question the program asks with two or more buttons, as it asks it, takes its refusal when
// the program quits with it up: a quit answers no question "yes" in the user's name.
TEST(AlertAtAQuit, EveryQuestionOfTheProgramTakesItsRefusal)
{
    struct Question {
        char const* asked;
        QStringList buttons;
        char const* answer;
    };
    // The refusal is the second button in every row, also for "Unsaved Changes" with its three:
    // there the last button, "Close Window", would decide for the user just as the first would. A
    // new question belongs here with its buttons in the order the program gives them.
    Question const questions[] = {
        {"Webcam Permission Request", {"Accept", "Decline"}, "Decline"},
        {"Parlane Links", {"Set Default", "No"}, "No"},
        {"Parlane (sign in at a link)", {"Yes", "No"}, "No"},
        {"Parlane (a page's call)", {"Call", "Cancel"}, "Cancel"},
        {"Parlane (a page's display image)", {"Yes", "No"}, "No"},
        {"Are you sure you want to disconnect?", {"Yes", "No"}, "No"},
        {"a call's error with a way out", {"Add Credit", "Cancel"}, "Cancel"},
        {"Error joining chat room", {"Rejoin Room", "Leave Room"}, "Leave Room"},
        {"Orvane! Chat Invite", {"Join Room", "Cancel"}, "Cancel"},
        {"Sign Out during a call", {"Sign Out", "Cancel"}, "Cancel"},
        {"Profile Inactive", {"Activate Profile", "Cancel"}, "Cancel"},
        {"Are you sure you want to end all these conversations?", {"Close Tabs", "Cancel"}, "Cancel"},
        {"Delete Conversations", {"Delete", "Cancel"}, "Cancel"},
        {"Delete Contact", {"Delete", "Cancel"}, "Cancel"},
        {"Call Forwarding Error", {"Add Credit", "Cancel"}, "Cancel"},
        {"has no card in your address book yet", {"Make a Card", "Cancel"}, "Cancel"},
        {"Remove the card of …?", {"Remove", "Cancel"}, "Cancel"},
        {"Unsaved Changes", {"Save Changes", "Cancel", "Close Window"}, "Cancel"},
        {"Thanks for helping us make Parlane even better!", {"OK", "Cancel"}, "Cancel"},
    };
    QWidget window;
    window.show();
    for (Question const& question : questions) {
        SCOPED_TRACE(question.asked);
        for (bool const sheet : {false, true}) {
            // value() gives a null string past the end of the list, so a row with two buttons
            // passes no third title.
            QPointer<PrlAlert> alert = PrlAlert::alertWithMessageText(question.asked, question.buttons.value(0), question.buttons.value(1),
                                                                      question.buttons.value(2), {});
            // Made anew for each alert, so an answer left from the one before cannot pass for this
            // one's.
            std::optional<int> code;
            if (sheet) {
                alert->beginSheetModalForWindow(&window, [&](appframe::Alert&, int ended) { code = ended; });
                // A sheet does not block, so the quit can be played directly, and its code must
                // have arrived by the assertion below.
                alert->endAtQuit();
            } else {
                // A modal run blocks, so the quit is queued first and reaches the alert from
                // inside the run.
                QTimer::singleShot(0, alert, [&] { alert->endAtQuit(); });
                code = alert->runModal();
            }
            ASSERT_TRUE(code);
            // Turns the code back into a button's place to look up its title: for "Unsaved
            // Changes" the alternate code gives 1, which is "Cancel".
            std::size_t const pressed = *code == appframe::AlertDefaultReturn ? 0 : *code == appframe::AlertAlternateReturn ? 1 : 2;
            EXPECT_EQ(question.buttons.value(int(pressed)).toStdString(), question.answer) << (sheet ? "sheet" : "modal");
            // After a modal run the alert is still the caller's to delete, while a sheet deletes
            // itself once events are pumped. Either way the pointer must end up null.
            if (!sheet)
                delete alert.data();
            EXPECT_TRUE(appframe::test::pumpUntil([&] { return alert.isNull(); }));
        }
    }
}
