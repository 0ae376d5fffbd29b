/*
 * Checks which code an alert returns for each way of answering it, run modally and as a sheet.
 * runModal() blocks its caller, so a test queues its answer first with answer(), which then runs
 * inside the alert's own loop. A sheet returns at once, so the test acts on it directly and reads
 * the code its callback recorded. Both ways share one table of answers, written for the button
 * order of threeButtons().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <optional>

#include "platform/appframe/Alert.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/testing/AppTesting.h"

using namespace appframe;

namespace {

// Buttons are indexed in the order of the titles: 0 is Close (default), 1 is Cancel (alternate), 2
// is Review (other).
std::unique_ptr<Alert> threeButtons()
{
    return std::unique_ptr<Alert>(Alert::alertWithMessageText("Close 3 conversations?", "Close", "Cancel", "Review",
                                                              "Their text stays in the archive."));
}

// Answers the alert that is on screen once it shows.
void answer(std::function<void(Alert&)> how)
{
    // The zero timer fires once an event loop runs, which is the one inside runModal(); so this is
    // called before it. A failed assertion leaves this lambda only, not the test.
    QTimer::singleShot(0, [how = std::move(how)] {
        auto* const alert = qobject_cast<Alert*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        how(*alert);
    });
}

} // namespace

struct AnswerCase {
    char const* name;
    std::function<void(Alert&)> how;
    int code;
};

// Escape is expected to give the alternate code because the button titled Cancel stands second
// here.
AnswerCase const answers[] = {
    {"default button", [](Alert& a) { a.buttons()[0]->click(); }, AlertDefaultReturn},
    {"alternate button", [](Alert& a) { a.buttons()[1]->click(); }, AlertAlternateReturn},
    {"other button", [](Alert& a) { a.buttons()[2]->click(); }, AlertOtherReturn},
    {"Return", [](Alert& a) { QTest::keyClick(&a, Qt::Key_Return); }, AlertDefaultReturn},
    {"Escape on Cancel", [](Alert& a) { QTest::keyClick(&a, Qt::Key_Escape); }, AlertAlternateReturn},
};

TEST(Alert, RunModallyAnswersWithTheCodeOfTheButtonPressed)
{
    for (AnswerCase const& c : answers) {
        SCOPED_TRACE(c.name);
        auto const alert = threeButtons();
        answer(c.how);
        EXPECT_EQ(alert->runModal(), c.code);
        EXPECT_FALSE(alert->isVisible());
    }
}

TEST(Alert, AsASheetItReturnsAtOnceAndCallsItsEndOnAnAnswer)
{
    QWidget window;
    window.show();
    for (AnswerCase const& c : answers) {
        SCOPED_TRACE(c.name);
        // release() gives up ownership since the sheet deletes itself after its end; the QPointer
        // turns null when that happens and never dangles.
        QPointer<Alert> alert = threeButtons().release();
        std::optional<int> ended;
        alert->beginSheetModalForWindow(&window, [&](Alert& sheet, int code) {
            EXPECT_EQ(&sheet, alert.data());
            ended = code;
        });
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(ended);
        c.how(*alert);
        // The callback has run by the time the click or key press returns, while the deletion may
        // need the event loop, hence the wait below.
        EXPECT_EQ(ended, c.code);
        EXPECT_TRUE(test::pumpUntil([&] { return alert.isNull(); }));  // it goes by itself
    }
}

TEST(Alert, KeepsAnAccessoryViewACheckBoxAndAtMostThreeButtons)
{
    auto const alert = threeButtons();
    EXPECT_EQ(alert->addButtonWithTitle("Fourth"), nullptr);
    // No delete is needed: the alert becomes the field's parent and takes it along when destroyed.
    auto* const field = new QLineEdit;
    alert->setAccessoryView(field);
    EXPECT_EQ(field->parentWidget(), alert.get());
    EXPECT_FALSE(alert->showsCheckBox());
    alert->setShowsCheckBox(true);
    alert->checkBox()->setText("Do not ask me again.");
    alert->checkBox()->setChecked(true);
    // Visibility is checked in here because the alert is on screen only while runModal() runs; the
    // tick and the typed text are read again after it.
    answer([field](Alert& a) {
        EXPECT_TRUE(a.checkBox()->isVisible());
        EXPECT_TRUE(field->isVisible());
        field->setText("typed");
        a.buttons()[0]->click();
    });
    EXPECT_EQ(alert->runModal(), AlertDefaultReturn);
    EXPECT_TRUE(alert->checkBox()->isChecked());
    EXPECT_EQ(field->text(), "typed");

    // An alert without buttons gets one; an aborted session answers like the other button.
    Alert bare;
    QTimer::singleShot(0, [] { Application::shared().abortModal(); });
    EXPECT_EQ(bare.runModal(), AlertOtherReturn);
    EXPECT_EQ(bare.buttons().size(), 1u);
}

// Escape ends a notice whose only button is OK, run modally or as a sheet; an alert with two
// buttons and no Cancel stays up.
TEST(Alert, EscapeEndsANoticeWithOnlyOKAndNoOtherChoice)
{
    Alert notice;
    notice.setUp("The line is busy.", "OK", {}, {}, {});
    answer([](Alert& a) {
        QTest::keyClick(&a, Qt::Key_Escape);
        // Keeps a failure from hanging the test: an abort makes runModal() return
        // AlertOtherReturn, so the check below fails.
        if (a.returnCode() != AlertDefaultReturn)
            Application::shared().abortModal();  // Escape left it up
    });
    EXPECT_EQ(notice.runModal(), AlertDefaultReturn);

    QWidget window;
    window.show();
    QPointer<Alert> const sheet = Alert::alertWithMessageText("Text Message Not Sent", "OK", {}, {}, {});
    std::optional<int> ended;
    sheet->beginSheetModalForWindow(&window, [&](Alert&, int code) { ended = code; });
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(ended, AlertDefaultReturn);

    // Neither title is Cancel, so Escape has no button to stand for; the click on the second
    // button is what ends the session.
    auto const choice = std::unique_ptr<Alert>(Alert::alertWithMessageText("Replace the file?", "Replace", "Keep Both", {}, {}));
    answer([](Alert& a) {
        QTest::keyClick(&a, Qt::Key_Escape);
        EXPECT_TRUE(a.isVisible());
        a.buttons()[1]->click();
    });
    EXPECT_EQ(choice->runModal(), AlertAlternateReturn);
}
