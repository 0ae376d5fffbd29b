/*
 * Lets the user set up calls: audio devices, credit, caller ID, voicemail and forwarding. loadView
 * builds the controls and the number sheet; initializeFromDefaults then registers for
 * notifications and fills the controls through the setup functions, which run again when something
 * changes. Handlers write choices to the preferences or pass them to the environment and the media
 * controller. Three menus end in a command item, which their handlers must test for before they
 * read the item as a value. For forwarding the environment's report leads:
 * setupCallForwardingControls copies it into the preferences before it draws.
 */
#include "app/PreferencePanes/PrlCallingPreferences.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/MediaCalls/Settings/PrlCallForwardingController.h"
#include "app/MediaCalls/Settings/PrlVoicemailConfigController.h"
#include "app/Network/PrlService.h"
#include "app/PreferencePanes/PrlPreferencesWindowController.h"
#include "app/Preferences/PrlPreferences.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Values.h"

namespace {

Q_LOGGING_CATEGORY(callingLog, "parlane.preferences.calling")

appframe::NotificationCenter& center() { return appframe::NotificationCenter::defaultCenter(); }

QUrl fromURLsTable(QString const& address)
{
    // The address is its own key in the URLs table and is also handed over as the value to use, so
    // the table can replace a page without a change here.
    return QUrl(appframe::Bundle::main().localizedString(address, address, QStringLiteral("URLs")));
}

// The separator and the item that runs the pop-up's command.
void addCommandItem(appframe::PopUpButton& popUp, char const* title)
{
    // The separator goes in at the current end of the menu, so the values must be added before
    // this is called.
    popUp.insertSeparator(popUp.count());
    // The select handlers recognise the command by this tag; an item that stands for a value must
    // not carry it.
    popUp.addItem(PrlPreferencesModule::localized(QString::fromUtf8(title)), PrlCallingPreferences::commandItemTag);
}

std::optional<int> sourceOf(OrvMediaDevice const& device)
{
    // A device that is not an audio device has no source, so two such devices compare as equal in
    // this respect.
    auto const* const audio = dynamic_cast<OrvMediaDeviceAudio const*>(&device);
    return audio ? std::optional(audio->source()) : std::nullopt;
}

bool isSameDevice(OrvMediaDevicePtr const& listed, OrvMediaDevicePtr const& current)
{
    // Two devices without a UID would otherwise look the same, so an empty UID matches nothing.
    // The source is compared too, which keeps entries apart that share a UID.
    return listed && current && !listed->deviceUID().isEmpty() && !current->deviceUID().isEmpty() &&
           listed->deviceUID() == current->deviceUID() && sourceOf(*listed) == sourceOf(*current);
}

} // namespace

PrlCallingPreferences::PrlCallingPreferences(PrlPreferencesEnvironment& environment)
    : PrlPreferencesModule(environment, QStringLiteral("CallingPreferences"), QStringLiteral("mobile"))
{
}

PrlCallingPreferences::~PrlCallingPreferences()
{
    // The handlers registered in initializeFromDefaults capture this, so they must be gone before
    // the pane is.
    center().removeObserver(this);
    // loadView makes the sheet without a parent, so the pane deletes it. If the view was not
    // loaded the pointer is null, and delete does nothing.
    delete callForwardingNumberSheet.data();
}

PrlMediaControllerInterface* PrlCallingPreferences::mediaController() const
{
    // The environment may have no getter. Callers get null then and have to test for it.
    return m_environment.mediaController ? m_environment.mediaController() : nullptr;
}

PrlAudioDevicesInterface* PrlCallingPreferences::audioDevices() const
{
    return m_environment.audioDevices ? m_environment.audioDevices() : nullptr;
}

QString PrlCallingPreferences::testCallNumber()
{
    return appframe::Bundle::main().localizedString(QStringLiteral("VoiceTestCallNumber"), QStringLiteral("+14085550100"));
}
QUrl PrlCallingPreferences::purchaseCreditURL() { return fromURLsTable(QStringLiteral("https://voice.parlane.invalid/phone_calls.php")); }
QUrl PrlCallingPreferences::getPhoneNumberURL() { return fromURLsTable(QStringLiteral("https://voice.parlane.invalid/get_number.php")); }
QUrl PrlCallingPreferences::addEmailAddressURL()
{
    return fromURLsTable(QStringLiteral("https://edit.parlane.invalid/config/set_profile?.emailOnly=1&.done=https://voice.parlane.invalid/"));
}

void PrlCallingPreferences::loadView(QGroupBox& box)
{
    auto* const layout = new QVBoxLayout(&box);
    std::vector<QLabel*> titles;  // the pop-ups' titles, given one width so that the menus line up
    // Adds a row with a title and a menu and wires the menu to its handler. The title is returned
    // as well because the caller ID row hides it together with its menu.
    auto const popUp = [&](char const* label, void (PrlCallingPreferences::*action)(appframe::Sender)) {
        auto* const row = new QHBoxLayout;
        auto* const title = new QLabel(localized(QString::fromUtf8(label)), &box);
        titles.push_back(title);
        auto* const made = new appframe::PopUpButton(&box);
        // activated comes from a user's choice and not from setCurrentIndex, so the setup
        // functions can fill and select without running the handlers.
        connect(made, &QComboBox::activated, this, [this, made, action] { (this->*action)(made); });
        row->addWidget(title);
        row->addWidget(made);
        layout->addLayout(row);
        return std::pair{title, made};
    };
    // The parent is a parameter because the sheet's buttons belong to the sheet and the others to
    // the pane's box.
    auto const button = [&](char const* title, void (PrlCallingPreferences::*action)(appframe::Sender), QWidget* parent) {
        auto* const made = new appframe::Button(localized(QString::fromUtf8(title)), parent);
        connect(made, &QPushButton::clicked, this, [this, made, action] { (this->*action)(made); });
        return made;
    };
    audioInputDevicePopUpButton = popUp("Microphone:", &PrlCallingPreferences::selectAudioInputDevice).second;
    audioOutputDevicePopUpButton = popUp("Speaker:", &PrlCallingPreferences::selectAudioOutputDevice).second;
    pauseiTunesButton = addCheckBox(*layout, "Pause the music player during calls", &PrlCallingPreferences::togglePauseiTunesButton);
    makeTestCallButton = button("Make a Test Call", &PrlCallingPreferences::makeTestCall, &box);
    layout->addWidget(makeTestCallButton);

    balanceTextField = new appframe::Label(&box);
    purchaesMoreCreditButton = button("Buy More Credit…", &PrlCallingPreferences::purchaseCredit, &box);
    purchaseCreditButton = button("Buy Credit…", &PrlCallingPreferences::purchaseCredit, &box);
    for (QWidget* widget : std::initializer_list<QWidget*>{balanceTextField, purchaesMoreCreditButton, purchaseCreditButton})
        layout->addWidget(widget);
    std::tie(callerIdLabelTextField, callerIdPopUpButton) = popUp("Caller ID:", &PrlCallingPreferences::selectCallerId);
    getPhoneNumberButton = button("Get a Phone Number…", &PrlCallingPreferences::getPhoneNumber, &box);
    layout->addWidget(getPhoneNumberButton);

    voicemailDestinationPopUpButton = popUp("Announce voicemail to:", &PrlCallingPreferences::selectVoicemailDestination).second;
    forwardIncomingCallsButton = addCheckBox(*layout, "Forward incoming calls to:", &PrlCallingPreferences::toggleForwardIncomingCallsButton);
    // This has to follow the last popUp call, which adds the last title. With titles 80, 60 and
    // 140 wide, each gets 140 and the menus start at the same edge.
    int widest = 0;
    for (QLabel* const title : titles)
        widest = std::max(widest, title->sizeHint().width());
    for (QLabel* const title : titles)
        title->setFixedWidth(widest);
    // Made without popUp, since the check box above serves as its title.
    forwardIncomingCallsPopUpButton = new appframe::PopUpButton(&box);
    connect(forwardIncomingCallsPopUpButton, &QComboBox::activated, this, [this] { selectCallForwardingNumber(forwardIncomingCallsPopUpButton); });
    layout->addWidget(forwardIncomingCallsPopUpButton);

    // There is no parent yet; addCallForwardNumber attaches the sheet to the pane's window when it
    // is needed.
    callForwardingNumberSheet = new QDialog;
    callForwardingNumberSheet->setObjectName(QStringLiteral("CallForwardingNumberSheet"));
    callForwardingNumberSheet->setWindowModality(Qt::WindowModal);
    auto* const sheet = new QVBoxLayout(callForwardingNumberSheet);
    sheet->addWidget(new QLabel(localized(QStringLiteral("Forward incoming calls to this phone number:")), callForwardingNumberSheet));
    callForwardingNumberTextField = new appframe::TextField(callForwardingNumberSheet);
    sheet->addWidget(callForwardingNumberTextField);
    auto* const buttons = new QHBoxLayout;
    callForwardingCancelButton = button("Cancel", &PrlCallingPreferences::cancelCallForwardingNumber, callForwardingNumberSheet);
    callForwardingOKButton = button("OK", &PrlCallingPreferences::acceptCallForwardingNumber, callForwardingNumberSheet);
    buttons->addWidget(callForwardingCancelButton);
    buttons->addWidget(callForwardingOKButton);
    sheet->addLayout(buttons);
    // Escape and closing the window reject a QDialog without a click on Cancel. This gives them
    // the same ending, so the controls are refreshed there too.
    connect(callForwardingNumberSheet, &QDialog::rejected, this, [this] { cancelCallForwardingNumber(callForwardingNumberSheet); });
}

void PrlCallingPreferences::initializeFromDefaults()
{
    PrlPreferencesModule::initializeFromDefaults();
    // Registers under this, which is what the destructor uses to remove the handlers together.
    auto const observe = [this](QString const& name, std::function<void(appframe::Notification const&)> handler) {
        center().addObserver(this, name, {}, std::move(handler));
    };
    observe(kAudioDevicesChangedNotification, [this](auto const&) { setupAudioDeviceControls(); });
    observe(kCallForwardingChangedNotification, [this](auto const&) { setupCallForwardingControls(); });
    observe(kCallForwardingErrorNotification, [this](appframe::Notification const& n) { showCallForwardingError(n.object.toInt()); });
    observe(kVoicemailConfigChangedNotification, [this](auto const&) { setupVoicemailControls(); });
    observe(kVoicemailConfigErrorNotification, [this](auto const&) { showVoicemailError(); });
    // The balance and the phone numbers both come from the account, so one update refreshes both
    // groups.
    observe(kPrlMediaAccountUpdated, [this](auto const&) {
        setupPhoneOutControls();
        setupPhoneInControls();
    });
    // The notifications report later changes; these calls show the present state.
    setupAudioDeviceControls();
    setupVoicemailControls();
    setupCallForwardingControls();
    setupPhoneOutControls();
    setupPhoneInControls();
    pauseiTunesButton->setChecked(m_preferences.pauseiTunesDuringCall());
}

void PrlCallingPreferences::launch(QUrl const& url)
{
    // Without a launcher in the environment the address is dropped and nothing opens.
    if (m_environment.launchWithLogin)
        m_environment.launchWithLogin(url);
}

// ---- audio devices

void PrlCallingPreferences::setupAudioDeviceControls()
{
    PrlAudioDevicesInterface* const devices = audioDevices();
    // The list is kept because storeAudioDevice looks the device up by its menu index, so list and
    // menu must be renewed together. Without a controller the list is empty and the menu shows its
    // placeholder.
    m_audioInputDevices = devices ? devices->inputDevices() : OrvMediaDevices();
    setupAudioDevicePopupButton(*audioInputDevicePopUpButton, m_audioInputDevices, devices ? devices->currentAudioInputDevice() : nullptr);
    m_audioOutputDevices = devices ? devices->outputDevices() : OrvMediaDevices();
    setupAudioDevicePopupButton(*audioOutputDevicePopUpButton, m_audioOutputDevices, devices ? devices->currentAudioOutputDevice() : nullptr);
}

void PrlCallingPreferences::setupAudioDevicePopupButton(appframe::PopUpButton& popUp, OrvMediaDevices const& devices,
                                                        OrvMediaDevicePtr const& current)
{
    popUp.clear();
    // The placeholder has index 0 while the list has size 0, so storeAudioDevice finds no device
    // for it and stores nothing.
    if (devices.empty()) {
        popUp.addItem(localized(QStringLiteral("No devices available")));
        popUp.setEnabled(false);
        return;
    }
    popUp.setCurrentIndex(-1);
    // A null device still gets an item, with an empty title, which keeps menu index and list index
    // equal.
    for (OrvMediaDevicePtr const& device : devices)
        popUp.addItem(device ? device->displayName() : QString());
    // Without a match no item is chosen.
    popUp.setCurrentIndex(-1);
    // The search runs to the end, so if several entries match, the last one is selected.
    for (std::size_t index = 0; index < devices.size(); ++index)
        if (isSameDevice(devices[index], current))
            popUp.setCurrentIndex(int(index));
    popUp.setEnabled(true);
}

void PrlCallingPreferences::storeAudioDevice(OrvMediaDevices const& devices, appframe::PopUpButton const& popUp, bool input)
{
    int const index = popUp.currentIndex();
    // An index of -1, an index past the list or a null device leaves the stored choice as it was.
    if (index >= 0 && std::size_t(index) < devices.size() && devices[index]) {
        QVariantMap const stored{{QStringLiteral("uid"), devices[index]->deviceUID()}, {QStringLiteral("muid"), devices[index]->deviceModelUID()}};
        input ? m_preferences.setAudioInputDevice(stored) : m_preferences.setAudioOutputDevice(stored);
    }
    // This follows the write, so the new choice is in the preferences by the time the controller
    // synchronizes. It runs even when nothing was stored.
    if (PrlAudioDevicesInterface* const controller = audioDevices())
        controller->synchronize();
}

void PrlCallingPreferences::selectAudioInputDevice(appframe::Sender) { storeAudioDevice(m_audioInputDevices, *audioInputDevicePopUpButton, true); }
void PrlCallingPreferences::selectAudioOutputDevice(appframe::Sender) { storeAudioDevice(m_audioOutputDevices, *audioOutputDevicePopUpButton, false); }

void PrlCallingPreferences::togglePauseiTunesButton(appframe::Sender) { m_preferences.setPauseiTunesDuringCall(pauseiTunesButton->isChecked()); }

void PrlCallingPreferences::makeTestCall(appframe::Sender)
{
    if (PrlMediaControllerInterface* const media = mediaController())
        media->callWithTargetIdentity(PrlIdentity::identityWithPhoneNumber(testCallNumber()));
}

// ---- the voice account

void PrlCallingPreferences::setupPhoneOutControls()
{
    PrlMediaControllerInterface* const media = mediaController();
    std::optional<OrvMediaAccount> const account = media ? media->userAccount() : std::nullopt;
    // Without an account the balance counts as 0.
    bool const hasBalance = account && account->balance() != 0;
    // Without a balance the label may keep its old text, which does not show because the label is
    // hidden below.
    if (hasBalance)
        balanceTextField->setText(appframe::format(localized(QStringLiteral("Dial Away Balance: %@")), account->balanceString()));
    balanceTextField->setVisible(hasBalance);
    purchaesMoreCreditButton->setVisible(hasBalance);
    // Exactly one of the two buttons shows: "Buy More Credit…" beside a balance, "Buy Credit…"
    // without one.
    purchaseCreditButton->setVisible(!hasBalance);
}

void PrlCallingPreferences::purchaseCredit(appframe::Sender) { launch(purchaseCreditURL()); }

void PrlCallingPreferences::setupPhoneInControls()
{
    callerIdPopUpButton->clear();
    QString const chosen = m_preferences.callerIdNumber();
    PrlMediaControllerInterface* const media = mediaController();
    std::optional<OrvMediaAccount> const account = media ? media->userAccount() : std::nullopt;
    QStringList const numbers = account ? account->phoneNumbers() : QStringList();
    bool matched = false;
    for (QString number : numbers) {
        // Brings the account's numbers to one form: "14085550100" becomes "+14085550100". The
        // comparison with the stored caller ID and the value stored on selection both use it.
        if (!number.startsWith(u'+'))
            number = QStringLiteral("+") + number;
        // The user sees the display form, while the represented object keeps the number that
        // selectCallerId stores.
        callerIdPopUpButton->addItem(PrlPhoneNumberHelpers::displayForm(number), 0, number);
        if (number == chosen) {
            callerIdPopUpButton->setCurrentIndex(callerIdPopUpButton->count() - 1);
            matched = true;
        }
    }
    if (!numbers.isEmpty()) {
        // "Anonymous" gets no represented object, and selectCallerId takes that as no caller ID.
        callerIdPopUpButton->addItem(localized(QStringLiteral("Anonymous")));
        // This also covers a stored number that the account no longer has: the menu shows
        // "Anonymous" and the preference is left as it is.
        if (!matched)
            callerIdPopUpButton->setCurrentIndex(callerIdPopUpButton->count() - 1);
        addCommandItem(*callerIdPopUpButton, "Get another phone number…");
    }
    // Without numbers the menu is empty, so the button takes the place of the menu and its title.
    getPhoneNumberButton->setVisible(numbers.isEmpty());
    callerIdLabelTextField->setVisible(!numbers.isEmpty());
    callerIdPopUpButton->setVisible(!numbers.isEmpty());
}

void PrlCallingPreferences::selectCallerId(appframe::Sender)
{
    if (callerIdPopUpButton->selectedTag() == commandItemTag) {
        getPhoneNumber(callerIdPopUpButton);
        return;
    }
    QVariant const number = callerIdPopUpButton->selectedRepresentedObject();
    // An invalid variant means "Anonymous" was chosen. It is passed on as nullopt, which stays
    // distinct from an empty number.
    std::optional<QString> const chosen = number.isValid() ? std::optional(number.toString()) : std::nullopt;
    m_preferences.setCallerIdNumber(chosen);
    if (PrlMediaControllerInterface* const media = mediaController())
        media->setCallerIdNumber(chosen);
}

void PrlCallingPreferences::getPhoneNumber(appframe::Sender)
{
    launch(getPhoneNumberURL());
    // The user's choice left the menu on the command item; rebuilding puts it back on the stored
    // caller ID.
    setupPhoneInControls();
}

// ---- voicemail

void PrlCallingPreferences::setupVoicemailControls()
{
    voicemailDestinationPopUpButton->clear();
    // Each entry is a map with "email" and "selected". Without a getter the list is empty, and the
    // menu holds just "Off" and the command.
    QVariantList const addresses = m_environment.voicemailEmailAddresses ? m_environment.voicemailEmailAddresses() : QVariantList();
    bool selected = false;
    for (QVariant const& entry : addresses) {
        QVariantMap const address = entry.toMap();
        QString const email = address.value(QStringLiteral("email")).toString();
        voicemailDestinationPopUpButton->addItem(email, 0, email);
        if (address.value(QStringLiteral("selected")).toBool()) {
            // If several entries are marked as selected, the last one ends up chosen.
            voicemailDestinationPopUpButton->setCurrentIndex(voicemailDestinationPopUpButton->count() - 1);
            selected = true;
        }
    }
    // "Off" is offered just while no address is selected, and it carries no address.
    if (!selected) {
        voicemailDestinationPopUpButton->addItem(localized(QStringLiteral("Off")));
        voicemailDestinationPopUpButton->setCurrentIndex(voicemailDestinationPopUpButton->count() - 1);
    }
    addCommandItem(*voicemailDestinationPopUpButton, "Add a new email address…");
}

void PrlCallingPreferences::selectVoicemailDestination(appframe::Sender)
{
    if (voicemailDestinationPopUpButton->selectedTag() == commandItemTag) {
        addEmailAddress(voicemailDestinationPopUpButton);
        return;
    }
    QVariant const address = voicemailDestinationPopUpButton->selectedRepresentedObject();
    // "Off" has no represented object, so choosing it sends nothing to the environment.
    if (address.isValid() && m_environment.setSelectedEmailAddress)
        m_environment.setSelectedEmailAddress(address.toString());
}

void PrlCallingPreferences::addEmailAddress(appframe::Sender)
{
    launch(addEmailAddressURL());
    // Moves the menu off the command item and back to the address that the environment reports as
    // selected.
    setupVoicemailControls();
}

void PrlCallingPreferences::showVoicemailError()
{
    QWidget* const shown = isViewLoaded() ? view()->window() : nullptr;
    // The error can arrive while the pane has no visible window to hold the sheet; it is then
    // dropped.
    if (!shown || !shown->isVisible())
        return;
    beginAlertSheet(QStringLiteral("Voicemail Error"), localized(QStringLiteral("Voicemail settings could not be saved.  Please try again later.")),
                    {QStringLiteral("OK")}, {}, shown);
}

// ---- call forwarding

QString PrlCallingPreferences::normalized(QString const& number) { return m_preferences.normalizePhoneNumber(number).value_or(number); }

void PrlCallingPreferences::setupCallForwardingControls()
{
    // A missing getter counts as forwarding switched off, or as no number.
    bool const on = m_environment.forwardIncomingCalls && m_environment.forwardIncomingCalls();
    QString const number = m_environment.callForwardingNumber ? m_environment.callForwardingNumber() : QString();
    if (on && number.isEmpty()) {
        // The server contradicts itself; the controls stay as they were.
        qCWarning(callingLog, "forwarding is reported on without a number for forwarding calls");
        return;
    }
    m_preferences.setForwardIncomingCalls(on);
    // With forwarding off the stored number stays, so the pop-up can still show it and the check
    // box can use it again.
    if (on)
        m_preferences.setCallForwardingNumber(number);
    forwardIncomingCallsButton->setChecked(m_preferences.forwardIncomingCalls());
    rebuildCallForwardingPopUp();
}

void PrlCallingPreferences::rebuildCallForwardingPopUp()
{
    appframe::PopUpButton& popUp = *forwardIncomingCallsPopUpButton;
    popUp.clear();
    QString const current = m_preferences.stringForKey(kPrlPrefKey_CallForwardingNumber);
    // Both sides are compared in normalised form, so two spellings of one number match. A number
    // that cannot be normalised is compared as written.
    QString const wanted = current.isEmpty() ? QString() : normalized(current);
    bool selected = false;
    for (QVariant const& entry : m_preferences.callForwardingNumbers()) {
        QString const recent = entry.toString();
        popUp.addItem(recent, 0, recent);
        // The first match is selected; a later entry for the same number is still listed.
        if (!selected && !wanted.isEmpty() && normalized(recent) == wanted) {
            popUp.setCurrentIndex(popUp.count() - 1);
            selected = true;
        }
    }
    // A current number that is not among the recent ones gets an item of its own, in its
    // normalised form.
    if (!selected && !wanted.isEmpty()) {
        popUp.addItem(wanted, 0, wanted);
        popUp.setCurrentIndex(popUp.count() - 1);
    }
    // The placeholder carries no number, so ticking the check box while it is selected leads to
    // the sheet. The test must come before the command is added, because the separator and the
    // command count as items too.
    if (popUp.count() == 0)
        popUp.addItem(localized(QStringLiteral("No phone number")));
    addCommandItem(popUp, "Add a phone number…");
}

void PrlCallingPreferences::toggleForwardIncomingCallsButton(appframe::Sender)
{
    bool const on = forwardIncomingCallsButton->isChecked();
    m_preferences.setForwardIncomingCalls(on);
    QString const number = forwardIncomingCallsPopUpButton->selectedRepresentedObject().toString();
    // Nothing is sent to the environment yet. acceptCallForwardingNumber sends the number once it
    // is typed, and Cancel sets the controls back to what the environment reports.
    if (on && number.isEmpty()) {
        addCallForwardNumber(forwardIncomingCallsButton);
    } else if (on) {
        m_preferences.setCallForwardingNumber(number);
        m_environment.saveCallForwardingSettings(true, number);
    } else {
        // Switching off sends an empty number, but the one in the preferences is kept.
        m_environment.saveCallForwardingSettings(false, {});
    }
}

void PrlCallingPreferences::selectCallForwardingNumber(appframe::Sender)
{
    if (forwardIncomingCallsPopUpButton->selectedTag() == commandItemTag) {
        addCallForwardNumber(forwardIncomingCallsPopUpButton);
        return;
    }
    QVariant const number = forwardIncomingCallsPopUpButton->selectedRepresentedObject();
    // The placeholder has no represented object, so choosing it clears the stored number.
    m_preferences.setCallForwardingNumber(number.isValid() ? std::optional(number.toString()) : std::nullopt);
    // The controller sends nothing for a missing number.
    m_environment.saveCallForwardingSettings(true, number.toString());
}

void PrlCallingPreferences::addCallForwardNumber(appframe::Sender)
{
    // One sheet serves for each entry, so the text of the last use is wiped first.
    callForwardingNumberTextField->clear();
    // Attached anew on each use, so the sheet is modal to the window that holds the pane now.
    // setParent hides a widget, which is why show has to come after it.
    callForwardingNumberSheet->setParent(window() ? window()->window() : nullptr, Qt::Sheet);
    callForwardingNumberSheet->show();
}

void PrlCallingPreferences::endCallForwardingSheet()
{
    // Holds back the sheet's signals while it is hidden. A rejected signal would run
    // cancelCallForwardingNumber, which calls this function again.
    QSignalBlocker const quiet(callForwardingNumberSheet.data());
    callForwardingNumberSheet->hide();
}

void PrlCallingPreferences::acceptCallForwardingNumber(appframe::Sender)
{
    endCallForwardingSheet();
    QString const typed = callForwardingNumberTextField->text();
    // A number that cannot be normalised is stored and sent as typed.
    QString const number = PrlPhoneNumberHelpers::displayForm(typed);
    m_preferences.setCallForwardingNumber(number);
    setupCallForwardingControls();
    // Sends the local copy, because the refresh above may have put the number that the environment
    // still reports back into the preferences.
    m_environment.saveCallForwardingSettings(true, number);
}

void PrlCallingPreferences::cancelCallForwardingNumber(appframe::Sender)
{
    endCallForwardingSheet();
    // The user may have ticked the check box or chosen the command item to get here; the refresh
    // sets both back from the environment's report.
    setupCallForwardingControls();
}

void PrlCallingPreferences::showCallForwardingError(int code)
{
    // With forwarding off in the preferences there is nothing to switch off, so the error is not
    // shown.
    if (!m_preferences.forwardIncomingCalls())
        return;
    QString text;
    bool credit = false;
    switch (code) {
    case -5:
        text = localized(QStringLiteral("The specified call forward number is invalid."));
        // The number itself was refused here and for -6, so it is dropped. The credit errors and
        // the general one leave it stored.
        removeSelectedCallForwardingNumber();
        break;
    case -6:
        text = localized(QStringLiteral("Orvane! issued DID numbers are not supported for call forwarding."));
        removeSelectedCallForwardingNumber();
        break;
    case -4:
    case -2:
        text = localized(QStringLiteral("You do not currently have Orvane! Phone Call credit, so a forwarding number cannot be set.  "
                                        "You can add credit by visiting your Orvane! Voice account page."));
        credit = true;
        break;
    default:
        text = localized(QStringLiteral("A general error occurred attempting to set the call forward number."));
    }
    QStringList const buttons = credit ? QStringList{QStringLiteral("Add Credit"), QStringLiteral("Cancel")} : QStringList{QStringLiteral("OK")};
    // The answer comes later, perhaps after the pane is gone, so the callback holds a guarded
    // pointer and tests it. The code inside is the button pressed and hides the error code
    // outside.
    beginAlertSheet(QStringLiteral("Call Forwarding Error"), text, buttons, [self = QPointer(this), credit](int code) {
        if (self && code == appframe::AlertDefaultReturn && credit)
            self->launch(purchaseCreditURL());
    });
    // This does not wait for the user's answer. Whatever the error code, the preference goes off
    // first, and then the controls are drawn from the environment's report.
    m_preferences.setForwardIncomingCalls(false);
    setupCallForwardingControls();
}

void PrlCallingPreferences::removeSelectedCallForwardingNumber()
{
    // The refused number leaves the recent numbers and stops being the current one.
    QString const refused = m_preferences.stringForKey(kPrlPrefKey_CallForwardingNumber);
    QVariantList numbers = m_preferences.callForwardingNumbers();
    // removeOne takes out the first entry equal to the stored text and changes nothing if there is
    // none.
    numbers.removeOne(QVariant(refused));
    m_preferences.setCallForwardingNumbers(numbers);
    // The refused number was read above, before it is cleared here. With no current number,
    // rebuildCallForwardingPopUp has none to look for and adds no extra item.
    m_preferences.setCallForwardingNumber(std::nullopt);
}
