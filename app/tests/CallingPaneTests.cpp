// The Voice & Calls pane over a scratch profile, against fakes of the audio devices controller,
// the media controller and the voice service's voicemail and forwarding settings.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/MediaCalls/Settings/PrlCallForwardingController.h"
#include "app/MediaCalls/Settings/PrlVoicemailConfigController.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlCallingPreferences.h"
#include "app/tests/PeerTextChecks.h"
#include "app/tests/PreferencePanesFixture.h"
#include "platform/appframe/Alert.h"

namespace {

// Answers from plain fields that a test fills in. Changing a field tells the pane nothing by
// itself, so the test posts kAudioDevicesChangedNotification afterwards.
struct FakeAudioDevices : PrlAudioDevicesInterface {
    OrvMediaDevices inputDevices() const override { return inputs; }
    OrvMediaDevices outputDevices() const override { return outputs; }
    OrvMediaDevicePtr currentAudioInputDevice() const override { return currentInput; }
    OrvMediaDevicePtr currentAudioOutputDevice() const override { return currentOutput; }
    void synchronize() override { ++synchronized; }

    OrvMediaDevices inputs, outputs;
    OrvMediaDevicePtr currentInput, currentOutput;
    int synchronized = 0;
};

struct FakeMediaController : PrlMediaControllerInterface {
    std::optional<OrvMediaAccount> userAccount() const override { return account; }
    // An absent number is logged as "anonymous", so withholding the caller ID can be told from
    // sending a number or an empty string.
    void setCallerIdNumber(std::optional<QString> const& number) override { callerIds << number.value_or("anonymous"); }
    void callWithTargetIdentity(PrlIdentityPtr const& identity) override { calls << (identity ? identity->stringValue() : "none"); }

    std::optional<OrvMediaAccount> account;
    QStringList callerIds;
    QStringList calls;
};

// Builds outputs as well as inputs. Each call makes a new object, so two calls with the same uid
// and source are equal by content but not by pointer.
OrvMediaDevicePtr microphone(char const* name, char const* uid, int source, char const* model = "")
{
    auto device = std::make_shared<OrvMediaDeviceAudio>(QString::fromUtf8(uid), source, 1u, QString::fromUtf8(model));
    device->setDisplayName(QString::fromUtf8(name));
    return device;
}

// The balance string takes the number in its shortest form, without padding to cents: 2.5 gives
// "$2.5" and 0 gives "$0".
OrvMediaAccount accountWith(double balance, QStringList const& numbers)
{
    OrvMediaAccount account;
    account.setBalance(balance);
    account.setBalanceString(QStringLiteral("$%1").arg(balance));
    account.setPhoneNumbers(numbers);
    return account;
}

// The environment and prefs come from the fixture base. The pane reaches the fakes through the
// environment's hooks, and what it sends out lands in the fakes' logs or in sent.
class CallingPaneTest : public ::testing::Test, public PreferencePanesFixture {
protected:
    CallingPaneTest()
    {
        // This body runs after the members, pane included, are built, so the hooks are not yet set
        // while the pane is being constructed. They capture this and read the fields when called,
        // so a test can change devices, emails or the server's state at any time.
        environment.audioDevices = [this] { return &devices; };
        environment.mediaController = [this] { return &media; };
        environment.voicemailEmailAddresses = [this] { return emails; };
        environment.setSelectedEmailAddress = [this](QString const& email) { sent << "voicemail " + email; };
        environment.forwardIncomingCalls = [this] { return serverForwards; };
        environment.callForwardingNumber = [this] { return serverNumber; };
        // Only logs the request and leaves serverForwards and serverNumber alone. The server's
        // answer has to be played separately with reportForwarding. Switching off is logged
        // without the number.
        environment.saveCallForwardingSettings = [this](bool on, QString const& number) {
            sent << (on ? "forward " + number : QStringLiteral("forward off"));
        };
        environment.launchWithLogin = [this](QUrl const& url) { sent << "open " + url.toString(); };
    }
    // Tests call this before touching the pane's controls. What the first load should show has to
    // be in the fakes by then.
    PrlCallingPreferences& loaded()
    {
        pane.view();
        return pane;
    }
    // Separators have empty text in a combo box and are listed as "-", so an expected list also
    // pins where they stand.
    static QStringList titles(QComboBox const& popUp)
    {
        QStringList shown;
        for (int item = 0; item < popUp.count(); ++item)
            shown << (popUp.itemText(item).isEmpty() ? QStringLiteral("-") : popUp.itemText(item));
        return shown;
    }
    // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted by
    // hand. The index is set first, so the pane's handler finds the new item current and may move
    // the selection back.
    static void choose(appframe::PopUpButton& popUp, int index)
    {
        popUp.setCurrentIndex(index);
        emit popUp.activated(index);
    }
    // The alert sheet shown last, ended with its default button; its informative text and buttons.
    QStringList endAlert()
    {
        // Takes the first visible alert among the top-level widgets, so no more than one should be
        // up when this is called.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* const alert = qobject_cast<appframe::Alert*>(widget); alert && alert->isVisible()) {
                QStringList shown{alert->messageText(), alert->informativeText()};
                for (QPushButton* button : alert->buttons())
                    shown << button->text();
                // Ending with the default return stands for pressing the first button, which is
                // how the "Add Credit" case gets to its page. The texts are collected before this,
                // and the alert is not touched afterwards.
                alert->endSheet(appframe::AlertDefaultReturn);
                return shown;
            }
        // Empty means that no alert was up: one that is found gives at least its two texts.
        return {};
    }
    // The fields are set before the post because the pane reads the server's state through the
    // hooks, not from the notification.
    void reportForwarding(bool on, QString const& number)
    {
        serverForwards = on;
        serverNumber = number;
        appframe::NotificationCenter::defaultCenter().post(kCallForwardingChangedNotification);
    }

    FakeAudioDevices devices;
    FakeMediaController media;
    QVariantList emails;
    bool serverForwards = false;
    QString serverNumber;
    // One log for voicemail, forwarding and opened pages, in order, so comparing the whole list
    // also shows that nothing else was sent.
    QStringList sent;
    // Declared last, so it is destroyed before the fakes and fields that the hooks read.
    PrlCallingPreferences pane{environment};
};

} // namespace

TEST_F(CallingPaneTest, DevicesAreMatchedByUniqueIdAndSourceAndFollowTheNotification)
{
    devices.inputs = {microphone("Built-in", "mic-1", 0, "model-a"), microphone("Headset", "mic-2", 1)};
    // A separate object from the one in inputs, so selecting index 1 shows that the match goes by
    // uid and source and not by pointer.
    devices.currentInput = microphone("Headset", "mic-2", 1);
    devices.currentOutput = nullptr;
    loaded();
    EXPECT_EQ(titles(*pane.audioInputDevicePopUpButton), (QStringList{"Built-in", "Headset"}));
    EXPECT_EQ(pane.audioInputDevicePopUpButton->currentIndex(), 1);
    EXPECT_TRUE(pane.audioInputDevicePopUpButton->isEnabled());
    // No speaker: only the notice, disabled.
    EXPECT_EQ(titles(*pane.audioOutputDevicePopUpButton), QStringList{"No devices available"});
    EXPECT_FALSE(pane.audioOutputDevicePopUpButton->isEnabled());

    choose(*pane.audioInputDevicePopUpButton, 0);
    EXPECT_EQ(prefs.audioInputDevice().toMap(), (QVariantMap{{"uid", "mic-1"}, {"muid", "model-a"}}));
    // This is the total so far, so loading the pane has not synchronized and the choice has done
    // so once.
    EXPECT_EQ(devices.synchronized, 1);

    // The same unique ID from another source is another device; the list follows the change.
    devices.currentInput = microphone("Headset", "mic-2", 2);
    devices.outputs = {microphone("Speakers", "out-1", 0)};
    appframe::NotificationCenter::defaultCenter().post(kAudioDevicesChangedNotification);
    // The stored choice of mic-1 does not bring a selection back: the pane selects by the
    // controller's current device, and source 2 matches neither entry.
    EXPECT_EQ(pane.audioInputDevicePopUpButton->currentIndex(), -1);
    EXPECT_EQ(titles(*pane.audioOutputDevicePopUpButton), QStringList{"Speakers"});
    // Enabled although currentOutput is still null: what counts is that the list has a device.
    EXPECT_TRUE(pane.audioOutputDevicePopUpButton->isEnabled());

    pane.pauseiTunesButton->click();
    EXPECT_EQ(prefs.pauseiTunesDuringCall(), pane.pauseiTunesButton->isChecked());
    pane.makeTestCallButton->click();
    EXPECT_EQ(media.calls, QStringList{PrlIdentity::identityWithPhoneNumber(PrlCallingPreferences::testCallNumber())->stringValue()});
}

TEST_F(CallingPaneTest, TheBalanceAndTheCallerIdFollowTheVoiceAccount)
{
    struct Case {
        std::optional<OrvMediaAccount> account;
        bool balanceShown;
        bool callerIdShown;
    };
    // The cases share one pane, so each also checks the change from the one before. The account
    // with 2.5 must stay last, as the balance text is checked after the loop.
    for (Case const& c : {Case{std::nullopt, false, false}, Case{accountWith(0, {}), false, false}, Case{accountWith(2.5, {"15551230000"}), true, true}}) {
        media.account = c.account;
        appframe::NotificationCenter::defaultCenter().post(kPrlMediaAccountUpdated);
        loaded();
        SCOPED_TRACE(c.balanceShown);
        // isHidden is used because the view is never shown here, and isVisible would be false for
        // all its controls.
        EXPECT_EQ(!pane.balanceTextField->isHidden(), c.balanceShown);
        EXPECT_EQ(!pane.purchaesMoreCreditButton->isHidden(), c.balanceShown);
        EXPECT_EQ(pane.purchaseCreditButton->isHidden(), c.balanceShown);
        EXPECT_EQ(!pane.callerIdPopUpButton->isHidden(), c.callerIdShown);
        EXPECT_EQ(!pane.callerIdLabelTextField->isHidden(), c.callerIdShown);
        EXPECT_EQ(pane.getPhoneNumberButton->isHidden(), c.callerIdShown);
    }
    EXPECT_EQ(pane.balanceTextField->text(), "Dial Away Balance: $2.5");

    // Numbers get their "+"; a stored caller ID that matches none selects "Anonymous".
    prefs.setCallerIdNumber(QStringLiteral("+19990000000"));
    media.account = accountWith(1, {"15551230000", "+15559870000"});
    appframe::NotificationCenter::defaultCenter().post(kPrlMediaAccountUpdated);
    // The two numbers take items 0 and 1, so items 2 and 3 are "Anonymous" and the separator.
    EXPECT_EQ(titles(*pane.callerIdPopUpButton).mid(2, 2), (QStringList{"Anonymous", "-"}));
    EXPECT_EQ(pane.callerIdPopUpButton->currentText(), "Anonymous");
    choose(*pane.callerIdPopUpButton, 1);
    EXPECT_EQ(prefs.callerIdNumber(), "+15559870000");
    choose(*pane.callerIdPopUpButton, 0);
    EXPECT_EQ(prefs.callerIdNumber(), "+15551230000");
    choose(*pane.callerIdPopUpButton, 2);
    EXPECT_TRUE(prefs.callerIdNumber().isEmpty());
    // Exactly the three choices made above: neither loading nor the account notifications send a
    // caller ID.
    EXPECT_EQ(media.callerIds, (QStringList{"+15559870000", "+15551230000", "anonymous"}));

    // The pages of the service open signed in.
    choose(*pane.callerIdPopUpButton, pane.callerIdPopUpButton->count() - 1);
    pane.purchaesMoreCreditButton->click();
    EXPECT_EQ(sent, (QStringList{"open " + PrlCallingPreferences::getPhoneNumberURL().toString(),
                                 "open " + PrlCallingPreferences::purchaseCreditURL().toString()}));
    // The last item is an action and not a caller ID, so after opening its page the selection
    // returns to the earlier choice.
    EXPECT_EQ(pane.callerIdPopUpButton->currentText(), "Anonymous");
}

TEST_F(CallingPaneTest, VoicemailGoesToTheChosenAddressAndItsErrorShowsOnlyWhileVisible)
{
    emails = {QVariantMap{{"email", "a@example.org"}, {"selected", false}}, QVariantMap{{"email", "b@example.org"}, {"selected", true}}};
    loaded();
    EXPECT_EQ(titles(*pane.voicemailDestinationPopUpButton), (QStringList{"a@example.org", "b@example.org", "-", "Add a new email address…"}));
    EXPECT_EQ(pane.voicemailDestinationPopUpButton->currentText(), "b@example.org");
    choose(*pane.voicemailDestinationPopUpButton, 0);
    EXPECT_EQ(sent, QStringList{"voicemail a@example.org"});

    // With no address selected, "Off" is added after the addresses and becomes current. It is not
    // offered while an address is selected, as in the first list.
    emails = {QVariantMap{{"email", "a@example.org"}, {"selected", false}}};
    appframe::NotificationCenter::defaultCenter().post(kVoicemailConfigChangedNotification);
    EXPECT_EQ(titles(*pane.voicemailDestinationPopUpButton), (QStringList{"a@example.org", "Off", "-", "Add a new email address…"}));
    EXPECT_EQ(pane.voicemailDestinationPopUpButton->currentText(), "Off");
    sent.clear();
    choose(*pane.voicemailDestinationPopUpButton, 1);
    EXPECT_TRUE(sent.isEmpty()) << "Off sends nothing";
    choose(*pane.voicemailDestinationPopUpButton, 3);
    EXPECT_EQ(sent, QStringList{"open " + PrlCallingPreferences::addEmailAddressURL().toString()});
    EXPECT_EQ(pane.voicemailDestinationPopUpButton->currentText(), "Off");

    // The view has been loaded but not shown, so this error raises no alert. The same post after
    // show() does.
    appframe::NotificationCenter::defaultCenter().post(kVoicemailConfigErrorNotification);
    EXPECT_TRUE(endAlert().isEmpty());
    pane.view()->show();
    appframe::NotificationCenter::defaultCenter().post(kVoicemailConfigErrorNotification);
    EXPECT_EQ(endAlert(), (QStringList{"Voicemail Error", "Voicemail settings could not be saved.  Please try again later.", "OK"}));
}

TEST_F(CallingPaneTest, ForwardingFollowsTheServerAndTheSheetAndKeepsFiveRecentNumbers)
{
    loaded();
    EXPECT_FALSE(pane.forwardIncomingCallsButton->isChecked());
    EXPECT_EQ(titles(*pane.forwardIncomingCallsPopUpButton), (QStringList{"No phone number", "-", "Add a phone number…"}));

    // Switching on without a number opens the sheet; cancelling falls back to the server's state.
    pane.forwardIncomingCallsButton->click();
    ASSERT_TRUE(pane.callForwardingNumberSheet->isVisible());
    pane.callForwardingCancelButton->click();
    EXPECT_FALSE(pane.callForwardingNumberSheet->isVisible());
    EXPECT_FALSE(pane.forwardIncomingCallsButton->isChecked());
    EXPECT_TRUE(sent.isEmpty());

    pane.forwardIncomingCallsButton->click();
    pane.callForwardingNumberTextField->setText("+15550000001");
    pane.callForwardingOKButton->click();
    // Sent and kept in its display form.
    EXPECT_EQ(sent, QStringList{"forward +1 (555) 000-0001"});
    EXPECT_EQ(prefs.callForwardingNumbers(), QVariantList{"+1 (555) 000-0001"});

    // The server's report is stored; its number joins the recent ones.
    reportForwarding(true, "+15550000002");
    EXPECT_TRUE(pane.forwardIncomingCallsButton->isChecked());
    EXPECT_EQ(pane.forwardIncomingCallsPopUpButton->currentText(), "+15550000002");
    // The list holds the typed number and ...0002. Reports 3 to 5 fill it to five, and ...0006
    // pushes out the oldest, the typed one, leaving 2 to 6.
    for (char const* number : {"+15550000003", "+15550000004", "+15550000005", "+15550000006"})
        reportForwarding(true, QString::fromLatin1(number));
    EXPECT_EQ(prefs.callForwardingNumbers(),
              (QVariantList{"+15550000002", "+15550000003", "+15550000004", "+15550000005", "+15550000006"}));
    // Five numbers, the separator and the item that adds a number.
    EXPECT_EQ(titles(*pane.forwardIncomingCallsPopUpButton).size(), 7);

    sent.clear();
    choose(*pane.forwardIncomingCallsPopUpButton, 1);
    EXPECT_EQ(sent, QStringList{"forward +15550000003"});
    pane.forwardIncomingCallsButton->click();
    EXPECT_EQ(sent.last(), "forward off");
    // The preference goes off with the click, without waiting for a report: serverForwards is
    // still true here.
    EXPECT_FALSE(prefs.forwardIncomingCalls());

    // On without a number: logged, and the controls stay as they were.
    pane.forwardIncomingCallsButton->setChecked(true);
    int const items = pane.forwardIncomingCallsPopUpButton->count();
    reportForwarding(true, {});
    EXPECT_TRUE(pane.forwardIncomingCallsButton->isChecked());
    EXPECT_FALSE(prefs.forwardIncomingCalls());
    EXPECT_EQ(pane.forwardIncomingCallsPopUpButton->count(), items);
}

TEST_F(CallingPaneTest, EachForwardingErrorCodeHasItsAlertAndSwitchesForwardingOff)
{
    QString const credit = "You do not currently have Orvane! Phone Call credit, so a forwarding number cannot be set.  "
                           "You can add credit by visiting your Orvane! Voice account page.";
    struct Case {
        int code;
        QString text;
        QStringList buttons;
        bool dropsNumber;
    };
    loaded();
    // Codes -5 and -6 reject the number itself, so it is forgotten. The others keep it, since the
    // number is not what failed.
    for (Case const& c : {Case{-5, "The specified call forward number is invalid.", {"OK"}, true},
                          Case{-6, "Orvane! issued DID numbers are not supported for call forwarding.", {"OK"}, true},
                          Case{-4, credit, {"Add Credit", "Cancel"}, false}, Case{-2, credit, {"Add Credit", "Cancel"}, false},
                          Case{-1, "A general error occurred attempting to set the call forward number.", {"OK"}, false}}) {
        SCOPED_TRACE(c.code);
        // Set again for each case, because the error before it switched forwarding off and may
        // have dropped the number.
        prefs.setCallForwardingNumbers({"+15550000001", "+15550000002"});
        prefs.setCallForwardingNumber(QStringLiteral("+15550000002"));
        prefs.setForwardIncomingCalls(true);
        sent.clear();
        appframe::NotificationCenter::defaultCenter().post(kCallForwardingErrorNotification, c.code);
        // The view is never shown in this test, so unlike the voicemail error this alert does not
        // depend on it being visible.
        EXPECT_EQ(endAlert(), QStringList({"Call Forwarding Error", c.text}) + c.buttons);
        EXPECT_FALSE(prefs.forwardIncomingCalls());
        EXPECT_FALSE(pane.forwardIncomingCallsButton->isChecked());
        // Only the number in use, ...0002, is dropped; the other recent number stays.
        QVariantList const kept = c.dropsNumber ? QVariantList{"+15550000001"} : QVariantList{"+15550000001", "+15550000002"};
        EXPECT_EQ(prefs.callForwardingNumbers(), kept);
        EXPECT_EQ(prefs.stringForKey(kPrlPrefKey_CallForwardingNumber).isEmpty(), c.dropsNumber);
        // "Add Credit" opens the credit page.
        EXPECT_EQ(sent.contains("open " + PrlCallingPreferences::purchaseCreditURL().toString()), c.buttons.first() == "Add Credit");
    }
    // Not forwarding: no alert.
    appframe::NotificationCenter::defaultCenter().post(kCallForwardingErrorNotification, -5);
    EXPECT_TRUE(endAlert().isEmpty());
}

// The voice service's balance text shows as it stands.
TEST_F(CallingPaneTest, TheServersBalanceTextShowsAsItStands)
{
    // The balance is above zero so that the balance field is shown. Only its string is replaced,
    // as the displayed text is built from that and not from the number.
    OrvMediaAccount account = accountWith(2.5, {});
    account.setBalanceString(peer_text::markup);
    media.account = account;
    loaded();
    appframe::NotificationCenter::defaultCenter().post(kPrlMediaAccountUpdated);
    peer_text::expectShownAsItStands(*pane.balanceTextField, "Dial Away Balance: " + peer_text::markup);
}
