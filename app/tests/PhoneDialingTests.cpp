// The phone dialling window (its match list of the friends' mobile numbers, the dial pad, the
// footer of the voice account, the non-modal confirmation and the modal picker) and a person's
// phone numbers by label.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Controls/PrlMediaKeypadMatrix.h"
#include "app/MediaCalls/Dialing/PrlMediaPSTNWindow.h"
#include "app/ContentFeeds/PrlAddressBookAdditions.h"
#include "app/MediaCalls/Helpers/PrlPersonPhoneNumbers.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/Network/PrlService.h"
#include "app/PrlSearchField/PrlSearchField.h"
#include "app/PrlSearchField/PrlUserSearchController.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlURLButton.h"
#include "app/tests/ControlsFixture.h"
#include "app/tests/ModelFixture.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/testing/AppTesting.h"

namespace {

struct Receiver : appframe::Responder {
    QList<QObject*> senders;
    void doNewCall(appframe::Sender sender) { senders << sender; }
    static inline appframe::ActionTable<Receiver> const actions{{"doNewCall:", &Receiver::doNewCall}};

protected:
    appframe::ActionTableBase const* actionTable() const override { return &actions; }
};

struct Forms : PrlWebFormWindowControllerServices {
    QList<Form> shown;
    void showWebForm(Form const& form) override { shown << form; }
};

void setVoiceAccount(QString const& balance, QStringList const& numbers)
{
    OrvMediaAccount account;
    account.setBalanceString(balance);
    account.setPhoneNumbers(numbers);
    OrvMediaController::sharedController().setUserAccount(account);
}

// Two friends with mobile numbers, and a dialling window over them.
class PhoneDialing : public ::testing::Test, public ModelFixture, public ControlsFixture {
protected:
    PhoneDialing()
    {
        setVoiceAccount({}, {});
        ann = mobileFriend("ann", "Ann", "+14155550182");
        bob = mobileFriend("bob", "Bob", "+442079460000");
        EXPECT_TRUE(dialing.window());
    }
    ~PhoneDialing() override { setVoiceAccount({}, {}); }
    PrlUserPtr mobileFriend(QString const& id, QString const& name, QString const& number)
    {
        PrlUserPtr const user = registry.userWithID(id, 0);
        registry.addFriend(user);
        PrlUserPtr const mobile = registry.userWithID(number, 0);
        mobile->setPrettyName(name);
        user->setMobileUser(mobile);
        return mobile;
    }
    PrlSearchField& field() { return *dialing.numberField; }
    void show()
    {
        dialing.showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialing.window()));
        field().setFocus();
    }
    // Runs the picker with the steps done inside its modal loop.
    bool pick(std::function<void()> const& steps)
    {
        QTimer::singleShot(0, dialing.window(), steps);
        return dialing.runModalPicker();
    }

    PrlUserPtr ann, bob;
    PrlMediaPSTNWindow dialing{"Dial", registry, std::make_shared<PrlUserSearchController>(prefs, registry)};
};

} // namespace

TEST_F(PhoneDialing, MatchesMobileNumbersAndSendsTheConfirmedOne)
{
    Receiver receiver;
    dialing.setAction("doNewCall:");
    dialing.setTarget(&receiver);
    dialing.setActionTitle("Call");
    EXPECT_EQ(dialing.actionButton->text(), "Call");
    EXPECT_EQ(dialing.actionButton->cell().look(), PrlMediaButtonCell::Look::Constructive);
    EXPECT_EQ(dialing.window()->windowTitle(), "Dial");
    show();
    // Only phone-number characters are taken; the friends themselves are no matches.
    QTest::keyClicks(&field(), "an");
    EXPECT_EQ(field().text(), "");
    QTest::keyClicks(&field(), "4155");
    ASSERT_EQ(field().matchCount(), 1);
    EXPECT_EQ(field().match(0).object().value<PrlUserPtr>(), ann);
    // The action button chooses the match: the receiver reads it from the window.
    dialing.actionButton->click();
    EXPECT_EQ(receiver.senders, QList<QObject*>{&dialing});
    EXPECT_EQ(dialing.representedObject(), ann);
    EXPECT_EQ(dialing.selectedNumber(), ann->identity());
    EXPECT_FALSE(dialing.window()->isVisible());

    // A typed number of nobody's is the user of that number.
    show();
    QTest::keyClicks(&field(), "+1 (212) 555-0100");
    QTest::keyClick(&field(), Qt::Key_Return);
    ASSERT_TRUE(dialing.selectedUserNumber());
    EXPECT_EQ(dialing.selectedUserNumber(), registry.userWithIdentity(dialing.selectedNumber()));
    EXPECT_EQ(receiver.senders.size(), 2);
}

TEST_F(PhoneDialing, TheDialPadAppendsItsKeysAndShowingKeepsAVisibleWindowsText)
{
    PrlMediaKeypadMatrix& pad = *dialing.dialpad;
    EXPECT_EQ(pad.numberSize(), 20.0f);
    EXPECT_EQ(pad.letterSize(), 10.0f);
    EXPECT_EQ(pad.cornerRadius(), 4.0f);
    EXPECT_EQ(pad.intercellSpacing(), QSizeF(2, 2));
    show();
    QFont bold = dialing.window()->font();
    bold.setBold(true);
    EXPECT_GT(dialing.window()->width(), QFontMetrics(bold).horizontalAdvance(dialing.window()->windowTitle()) + 100)
        << "the title bar has room for the whole title";
    QTest::keyClicks(&field(), "0");
    for (auto [row, column] : {std::pair{1, 0}, {0, 0}, {1, 1}, {3, 0}, {3, 2}})
        pad.performClick(row, column);
    // Star and hash are no characters of a phone number: the field's formatter keeps them out.
    EXPECT_EQ(field().text(), "0415");

    dialing.showWindow();
    EXPECT_EQ(field().text(), "0415");
    // Escape in the non-modal window closes it; shown again, it starts empty.
    QTest::keyClicks(&field(), "1");
    field().clearSearch();
    QTest::keyClick(&field(), Qt::Key_Escape);
    EXPECT_FALSE(dialing.window()->isVisible());
    field().setText("99");
    show();
    EXPECT_EQ(field().text(), "");
}

TEST_F(PhoneDialing, TheFooterShowsTheVoiceAccount)
{
    struct Case {
        char const* balance;
        QStringList numbers;
        PrlMediaPSTNWindow::FooterPage page;
        char const* dialIn;
    };
    Case const cases[] = {
        {"", {}, PrlMediaPSTNWindow::NoVoicePage, ""},
        {"$5.00", {}, PrlMediaPSTNWindow::BalancePage, ""},
        {"$5.00", {"+1 800 555 0100"}, PrlMediaPSTNWindow::BalanceAndDialInPage, "+1 800 555 0100"},
        {"$7.50", {"+1 800 555 0100", "+44 20 7946 0001"}, PrlMediaPSTNWindow::BalanceAndDialInPage, "multiple"},
        {"", {"+1 800 555 0100"}, PrlMediaPSTNWindow::NoVoicePage, "+1 800 555 0100"},
    };
    for (Case const& c : cases) {
        setVoiceAccount(c.balance, c.numbers);
        PrlMediaPSTNWindow window{"Dial", registry, std::make_shared<PrlUserSearchController>(prefs, registry)};
        ASSERT_TRUE(window.window());
        EXPECT_EQ(window.footerPage(), c.page) << c.balance;
        if (*c.balance) {
            EXPECT_EQ(window.balance1Button->title(), c.balance);
            EXPECT_EQ(window.balance2Button->title(), c.balance);
        }
        EXPECT_EQ(window.dialHomeButton->title(), c.dialIn) << c.balance;
    }
    // An account posted while the window is open shows at once.
    EXPECT_EQ(dialing.footerPage(), PrlMediaPSTNWindow::NoVoicePage);
    setVoiceAccount("$1.25", {});
    appframe::NotificationCenter::defaultCenter().post(kPrlMediaAccountUpdated);
    EXPECT_EQ(dialing.footerPage(), PrlMediaPSTNWindow::BalancePage);
    EXPECT_EQ(dialing.balance1Button->title(), "$1.25");
    // The links of the voice account site and their look.
    EXPECT_EQ(dialing.balance1Button->url().path(), "/phone_calls.php");
    EXPECT_EQ(dialing.dialHomeButton->url().path(), "/phone_number.php");
    EXPECT_EQ(dialing.noVoiceButton->attributes().color, QColor::fromRgbF(0.2f, 0.6f, 0.8f, 1.0f));
}

TEST_F(PhoneDialing, TheTeaserLinkOpensTheCreditFormAndClosesTheWindow)
{
    Forms forms;
    PrlWebFormWindowControllerServices::setShared(&forms);
    for (int click = 1; click <= 2; ++click) {
        show();
        dialing.noVoiceButton->click();
        EXPECT_FALSE(dialing.window()->isVisible());
        ASSERT_EQ(forms.shown.size(), click);
    }
    PrlWebFormWindowControllerServices::setShared(nullptr);
    PrlWebFormWindowControllerServices::Form const& form = forms.shown.front();
    EXPECT_EQ(form.url.path(), "/voice_client_upsell.php");
    EXPECT_TRUE(form.requiresLogin);
    EXPECT_EQ(form.title, "Add Voice Credit");
    EXPECT_EQ(form.size, QSizeF(520, 290));
    EXPECT_FALSE(form.autoSize);
    EXPECT_EQ(form.backgroundColor, QColor(Qt::white));
    EXPECT_TRUE(form.isSingleton);  // a second click brings the same form window back
}

TEST_F(PhoneDialing, TheModalPickerAnswersTheConfirmedNumberOrACancel)
{
    // Confirmed with a match.
    EXPECT_TRUE(pick([&] {
        QTest::keyClicks(&field(), "+4420");
        QTest::keyClick(&field(), Qt::Key_Return);
    }));
    EXPECT_EQ(dialing.selectedUserNumber(), bob);
    EXPECT_FALSE(dialing.window()->isVisible());
    EXPECT_FALSE(dialing.isModal());
    // A number of no friend, typed and confirmed with a click on the action button: that number.
    EXPECT_TRUE(pick([&] {
        QTest::keyClicks(&field(), "+14155550199");
        QTest::mouseClick(dialing.actionButton, Qt::LeftButton);
    }));
    ASSERT_NE(dialing.selectedUserNumber(), nullptr);
    EXPECT_EQ(dialing.selectedUserNumber()->identity()->userID(), "+14155550199");
    // The action button confirms with nothing chosen (the field starts empty): true, no number.
    EXPECT_TRUE(pick([&] { dialing.actionButton->click(); }));
    EXPECT_EQ(dialing.selectedUserNumber(), nullptr);
    // Escape, and closing the window, cancel.
    EXPECT_FALSE(pick([&] { QTest::keyClick(&field(), Qt::Key_Escape); }));
    EXPECT_FALSE(pick([&] { dialing.close(); }));
    EXPECT_EQ(appframe::Application::shared().modalWindow(), nullptr);
}

TEST_F(PhoneDialing, APickInsideAnotherModalSessionLeavesThatSessionRunning)
{
    QWidget outer;
    bool picked = false;
    QTimer::singleShot(0, &outer, [&] {
        picked = pick([&] { dialing.actionButton->click(); });
        // The picker's window closed after its pick: the outer session runs on until told.
        QTimer::singleShot(0, &outer, [] { appframe::Application::shared().stopModal(42); });
    });
    EXPECT_EQ(appframe::Application::shared().runModalForWindow(&outer), 42);
    EXPECT_TRUE(picked);
}

// A number the check refuses is not the pick: it stays in the field, where the user corrects it.
TEST_F(PhoneDialing, ARefusedNumberStaysInThePickerToBeCorrected)
{
    QStringList checked;
    dialing.setPickCheck([&](PrlUserPtr const& number) {
        checked << number->userID();
        return number->userID() != "+10612345678";
    });
    EXPECT_TRUE(pick([&] {
        QTest::keyClicks(&field(), "+1 061 234 5678");
        dialing.actionButton->click();
        EXPECT_TRUE(dialing.window()->isVisible());
        EXPECT_EQ(field().text().toStdString(), "+1 061 234 5678");
        EXPECT_EQ(appframe::Application::shared().modalWindow(), dialing.window()) << "still picking";
        field().setText("+1 415 555 0123");
        QTest::keyClick(&field(), Qt::Key_Return);
    }));
    EXPECT_EQ(checked, (QStringList{"+10612345678", "+14155550123"}));
    ASSERT_NE(dialing.selectedUserNumber(), nullptr);
    EXPECT_EQ(dialing.selectedUserNumber()->identity()->userID(), "+14155550123");
}

TEST(PersonPhoneNumbers, AddAndReadByLabel)
{
    namespace ab = platform::addressbook;
    ab::PersonPtr const person = ab::Person::initSolitary();
    EXPECT_EQ(person->store(), nullptr);
    using namespace PrlPersonPhoneNumbers;
    addPhoneNumber(*person, "+1 555 0100", Home);
    addPhoneNumber(*person, "+1 555 0101", Mobile);
    addPhoneNumber(*person, "+1 555 0102", Mobile);
    ab::MultiValue const before = person->multiValue(kABPhoneProperty);
    addPhoneNumber(*person, "+1 555 0199", 3);  // no label: nothing added
    EXPECT_EQ(person->multiValue(kABPhoneProperty), before);
    EXPECT_EQ(before.count(), 3);

    struct Case {
        int index;
        char const* number;
    };
    for (Case const& c : {Case{Home, "+1 555 0100"}, Case{Work, ""}, Case{Mobile, "+1 555 0101"}, Case{3, ""}, Case{-1, ""}})
        EXPECT_EQ(firstPhoneNumberWithLabel(*person, c.index), c.number) << c.index;
    EXPECT_EQ(phoneLabel(Mobile), kABPhoneMobileLabel);
}

// A refused number is told over the panel, centred on it; the panel then takes the keys again,
// Escape ends the pick (with the refused number still in the field), and the window it blocked
// takes clicks.
TEST_F(PhoneDialing, ARefusalIsToldOnThePanelWhichEscapeThenCloses)
{
    QPushButton other("Other");
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
    dialing.window()->move(200, 150);  // room on each side for a notice wider than the panel
    std::optional<QRect> panel, notice;
    QObject guard;
    bool stillUp = false;
    dialing.setPickCheck([&](PrlUserPtr const& number) {
        QTimer::singleShot(0, [&] {
            if (auto* const alert = qobject_cast<appframe::Alert*>(appframe::Application::shared().modalWindow())) {
                panel = dialing.window()->frameGeometry();
                notice = alert->frameGeometry();
                alert->buttons().front()->click();
            }
        });
        PrlPhoneNumberHelpers::tellNotTexted(number->userID(), dialing.window());
        return false;
    });
    EXPECT_FALSE(pick([&] {
        QTest::keyClicks(&field(), "+1 061 234 5678");
        QTest::keyClick(&field(), Qt::Key_Return);
        ASSERT_TRUE(dialing.window()->isVisible()) << "the refused number closed the panel";
        EXPECT_TRUE(appframe::test::pumpUntil([&] { return QApplication::activeWindow() == dialing.window(); }))
            << "the keys go to another window";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialing.window(), Qt::Key_Escape);
        QTimer::singleShot(0, &guard, [&] {  // in the session still running, if Escape did not end it
            stillUp = dialing.window()->isVisible();
            if (stillUp)
                appframe::Application::shared().abortModal();
        });
    }));
    EXPECT_FALSE(stillUp) << "Escape left the panel up";
    ASSERT_TRUE(panel && notice) << "no notice";
    EXPECT_LE((notice->center() - panel->center()).manhattanLength(), 2)
        << "the notice is at " << notice->x() << "," << notice->y() << ", the panel at " << panel->x() << "," << panel->y();
    EXPECT_FALSE(dialing.window()->isVisible());
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "the other window stays blocked";
}
