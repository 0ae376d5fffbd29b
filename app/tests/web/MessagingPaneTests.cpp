// The Messaging pane over a scratch preference store, with its sample conversation rendered in
// the preview and read back from the page.

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Styles/PrlStyle.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/PreferencePanes/PrlMessagingPreferences.h"
#include "app/tests/PreferencePanesFixture.h"
#include "app/tests/web/WebModuleViews.h"
#include "platform/appframe/Fonts.h"
#include "platform/appframe/testing/AppTesting.h"

using appframe::test::pumpUntil;

namespace {

// Drives the messaging preferences pane through its controls and font callbacks, then checks the
// stored preferences, the notices posted and what the embedded preview page renders. Tests write
// their preferences first and then call loaded(), so the controls start from known values. The
// page is read with eval(), which pumps events until the script's answer arrives, and
// waitForSample() has to come before such a reading. takeNotes() hands over the recorded notices
// and empties the record, so a reading covers what was posted since the one before.
class MessagingPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    MessagingPaneTest()
    {
        account.setCurrentUser(alice);
        // The controller is a member of this class and so is built after the fixture base; the
        // base can be pointed at it only here, once both exist.
        styles = &controller;
    }
    PrlMessagingPreferences& loaded()
    {
        pane.view()->resize(400, 700);
        return pane;
    }
    // The value of an expression of the preview's page.
    QVariant eval(QString const& script)
    {
        // runJavaScript answers later, through the event loop. A separate flag marks the answer,
        // because a script that yields undefined gives an invalid QVariant, which the result alone
        // could not tell from no answer yet.
        bool done = false;
        QVariant result;
        webView(*pane.previewWebPane).page()->runJavaScript(script, [&](QVariant const& value) {
            result = value;
            done = true;
        });
        pumpUntil([&] { return done; });
        return result;
    }
    bool waitForSample()
    {
        // A page can be ready while it still holds no message, so the count has to reach four as
        // well before a test may query the sample.
        return pumpUntil([&] { return webView(*pane.previewWebPane).isPageReady() && webView(*pane.previewWebPane).messagesOnPage() == 4; },
                         std::chrono::seconds(20));
    }

    ScratchFolder userStyles;
    PrlStyleController controller{PrlStylePlaces{appframe::Bundle::main().pathForResource(QStringLiteral("Styles"), {}),
                                                 userStyles.path("Styles"), {userStyles.path("Styles")}},
                                  {}, {}};
    PrlMessagingPreferences pane{environment};
};

} // namespace

TEST_F(MessagingPaneTest, ThePreviewShowsTheFourSampleMessagesInTheOwnFontAndColour)
{
    QString const serif = QStringLiteral("DejaVu Serif");
    if (!QFontDatabase::hasFamily(serif))
        GTEST_SKIP() << "no DejaVu Serif (Debian package fonts-dejavu-core)";
    QFont font(serif);
    font.setPointSize(14);
    prefs.setMessageFont(font);
    prefs.setMessageFontColor(QColor("#ff0000"));
    // The underline is switched on here so that the last check of this test can see it being
    // cleared.
    prefs.setMessageFontUnderline(true);
    loaded();
    ASSERT_TRUE(waitForSample());
    PrlConversation* const sample = pane.sampleConversation();
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->isArchivable());
    EXPECT_EQ(sample->targetUser()->userID(), "ZGuonfkIdgg");
    EXPECT_EQ(sample->targetUser()->displayName(), "Parlane") << "a readable name";
    ASSERT_TRUE(sample->targetUser()->displayImage());
    EXPECT_FALSE(sample->targetUser()->displayImage()->imageOfSize(PrlDisplayImage::Small).isNull()) << "the program's picture";
    EXPECT_EQ(eval("document.querySelectorAll('.message').length").toInt(), 4);
    EXPECT_TRUE(eval("document.querySelector('.message:nth-child(1) .body').innerText").toString().contains("Welcome To Parlane"));
    // The second message is the one in the user's own font. This is a script expression, not a
    // result: it is pasted into larger scripts below and evaluated afresh each time, which matters
    // once the sample has been rebuilt and the old element is gone.
    QString const own = QStringLiteral("document.querySelector('.message:nth-child(2) .body span')");
    EXPECT_EQ(eval(QStringLiteral("(%1 || {}).innerText").arg(own)).toString(), "Thanks");
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(%1).color").arg(own)).toString(), "rgb(255, 0, 0)");
    EXPECT_TRUE(eval(QStringLiteral("getComputedStyle(%1).fontFamily").arg(own)).toString().contains(serif));

    // A new colour rebuilds the sample in it.
    pane.finishSetFontAttributes({{"Color", QColor("#0000ff")}});
    // The rebuild does not finish within the call. While the message is missing, the script has no
    // element to measure and the comparison with blue fails, so the colour is asked for
    // repeatedly.
    ASSERT_TRUE(pumpUntil([&] { return eval(QStringLiteral("getComputedStyle(%1).color").arg(own)).toString() == "rgb(0, 0, 255)"; },
                          std::chrono::seconds(20)));
    // The attributes passed above held a colour and no underline, and a missing underline counts
    // as none: the stored true becomes false.
    EXPECT_FALSE(prefs.messageFontUnderline());
}

TEST_F(MessagingPaneTest, FontsAreKeptBetweenSixAndThirtyTwoPointsAndTheirNoticesFollowTheFont)
{
    prefs.setEnableVoxclips(true);
    // Throws away whatever setting the preference posted, so that the next reading holds the
    // notices of the loading alone.
    takeNotes();
    loaded();
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_VoxclipsEnableChange"});  // once, from the initialisation
    struct Case {
        double size;
        int stored;
    };
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "no DejaVu Sans (Debian package fonts-dejavu-core)";
    // The three sizes take the three ways through the limits: 5.9 ends at the lower bound 6, 12.7
    // loses its fraction and gives 12 where rounding would give 13, and 40 is cut to the upper
    // bound 32.
    for (Case const& c : {Case{5.9, 6}, Case{12.7, 12}, Case{40, 32}}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(c.size);
        pane.finishSetFont(font);
        EXPECT_EQ(prefs.messageFont().pointSize(), c.stored) << c.size;
        EXPECT_TRUE(pane.fontLabel->text().endsWith(QStringLiteral(" %1").arg(c.stored)));
        pane.finishSetTheirFont(font);
        EXPECT_EQ(prefs.displayFont().pointSize(), c.stored);
    }
    // The own font's changes are told; the peers' font's not, their colour's again.
    EXPECT_EQ(takeNotes(), QStringList(3, "PrlP_DefaltFontChanged"));
    pane.finishSetTheirFontAttributes({{"Color", QColor("#00ff00")}});
    EXPECT_EQ(prefs.displayFontColorAsString(), "#00ff00");
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_DefaltFontChanged"});
    EXPECT_EQ(pane.theirFontAttributes(), (QVariantMap{{"Color", QColor("#00ff00")}}));

    // The font panel reaches the pane through its responder.
    pane.doSetFont(pane.setFontButton);
    ASSERT_NE(pane.fontPanelResponder(), nullptr);
    EXPECT_EQ(pane.fontPanelResponder()->validModesForFontPanel(), PrlMessagingPreferences::fontPanelModes);
    appframe::FontManager::shared().fontPanel()->close();

    // A text too long for the pane keeps its button inside, 3 points from the edge.
    QWidget* const row = pane.setFontButton->parentWidget();
    // The row is made exactly as wide as the label's right end, which leaves no room for a button
    // after the label. updateFontLabel() then has to move the button inside.
    row->setFixedWidth(pane.fontLabel->x() + pane.fontLabel->width());
    pane.updateFontLabel();
    // QRect::right() is the left edge plus the width minus one, so 1 is added to get the true
    // edge. In a row 200 wide with a spacing of 3, that edge lies at 197.
    EXPECT_EQ(pane.setFontButton->geometry().right() + 1, row->width() - PrlMessagingPreferences::fontButtonSpacing);
    EXPECT_GE(pane.setFontButton->x(), 0);
}

TEST_F(MessagingPaneTest, SwitchesStoreAtOnceAndEnableWhatDependsOnThem)
{
    prefs.setArchiveChatRooms(true);
    prefs.setArchiveMessages(false);
    prefs.setShowVoxclipCaptions(true);
    prefs.setEnableVoxclips(false);
    loaded();
    EXPECT_FALSE(pane.archiveChatRoomsCheckbox->isChecked());
    EXPECT_FALSE(pane.archiveChatRoomsCheckbox->isEnabled());
    EXPECT_TRUE(prefs.archiveChatRooms()) << "kept while archiving is off";
    pane.archiveMessagesCheckbox->click();
    EXPECT_TRUE(pane.archiveChatRoomsCheckbox->isChecked());
    EXPECT_TRUE(pane.archiveChatRoomsCheckbox->isEnabled());

    EXPECT_FALSE(pane.voxclipCaptionCheckbox->isEnabled());
    EXPECT_FALSE(pane.voxclipAudioCheckbox->isEnabled());
    pane.enableVoxclipsCheckbox->click();
    EXPECT_TRUE(prefs.enableVoxclips());
    EXPECT_TRUE(pane.voxclipCaptionCheckbox->isEnabled());
    EXPECT_TRUE(pane.voxclipCaptionCheckbox->isChecked());
    // Switching voxclips on frees the caption box but not the audio box, which stays disabled.
    EXPECT_FALSE(pane.voxclipAudioCheckbox->isEnabled());

    takeNotes();
    pane.tabbedMessagingCheckbox->click();
    EXPECT_TRUE(prefs.enabledTabbedMessaging());
    EXPECT_EQ(takeNotes(), QStringList{"PrlP_MessagingModeChanged"});

    // setChecked() sends no clicked signal, so it serves to set a known start; click() then turns
    // the box on and runs the pane's handler as a user would.
    pane.overrideTheirFontsCheckbox->setChecked(false);
    pane.overrideTheirFontsCheckbox->click();
    EXPECT_TRUE(prefs.useMyFontsAndColors());
    EXPECT_TRUE(pane.theirSetFontButton->isEnabled());

    // The number of last messages stays between 0 and 20 whatever is typed.
    pane.showLastMessagesCheckbox->setChecked(false);
    pane.showLastMessagesCheckbox->click();
    EXPECT_TRUE(pane.showLastMessagesText->isEnabled());
    struct Case {
        char const* typed;
        int stored;
    };
    // Both bounds and unreadable text are covered: 25 falls to 20, -5 rises to 0 and abc counts as
    // 0. The last number is too large for an integer, yet has to end at 20 and not at 0, as a
    // failed conversion would.
    for (Case const& c : {Case{"7", 7}, Case{"25", 20}, Case{"-5", 0}, Case{"abc", 0}, Case{"99999999999999999999", 20}}) {
        pane.showLastMessagesText->setText(QString::fromLatin1(c.typed));
        // setText() does not send editingFinished, so the end of typing is signalled by hand.
        emit pane.showLastMessagesText->editingFinished();
        EXPECT_EQ(prefs.showNumberLastMessages(), c.stored) << c.typed;
        EXPECT_EQ(pane.showLastMessagesStepper->value(), c.stored);
    }
    prefs.setShowNumberLastMessages(-3);  // stored by an earlier version
    EXPECT_EQ(pane.showLastMessages(), 0);
}

TEST_F(MessagingPaneTest, StyleMenusListTheStylesAndSetTheCurrentOne)
{
    prefs.setMessageTheme("Simple");
    prefs.setConferenceTheme("Gone");  // no such style any more
    loaded();
    QStringList titles;
    for (int index = 0; index < pane.stylesDropdown->count(); ++index)
        titles << pane.stylesDropdown->itemText(index);
    EXPECT_FALSE(titles.contains(QString())) << "no separator without user styles";
    EXPECT_EQ(pane.stylesDropdown->currentText(), "Simple");
    EXPECT_EQ(pane.conferenceStylesDropdown->currentText(), controller.conferenceStyleName()) << "the style in use";
    EXPECT_FALSE(pane.conferenceStylesDropdown->currentText().isEmpty());

    int const simple = pane.stylesDropdown->findText("Default");
    ASSERT_GE(simple, 0);
    pane.stylesDropdown->setCurrentIndex(simple);
    // Changing the index from code does not send activated, which QComboBox keeps for a choice
    // made by the user, so the test sends it. The menu started at Simple, so Default is a real
    // change.
    emit pane.stylesDropdown->activated(simple);
    EXPECT_EQ(prefs.messageTheme(), "Default");
    EXPECT_EQ(controller.currentStyleName(), "Default");
    EXPECT_EQ(webView(*pane.previewWebPane).style(), controller.currentStyle());
}
