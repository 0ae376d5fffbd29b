#pragma once
// The Voice & Calls pane: the microphone and speaker of calls, pausing the music player during
// calls, a test call, and the voice account: the balance for calls to telephones, the numbers
// offered as caller ID, where voicemail is announced and forwarding of incoming calls. The
// voicemail and forwarding settings live on the voice service's server; the pane shows what it
// last reported and sends the user's changes.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include "app/PreferencePanes/PrlCallingServices.h"
#include "app/PreferencePanes/PrlPreferencesModule.h"
#include "platform/appframe/Controls.h"

class PrlCallingPreferences : public PrlPreferencesModule {
    Q_OBJECT
public:
    // The tag of the items that run a command ("Add a new email address…" and the like).
    static constexpr int commandItemTag = 1;

    explicit PrlCallingPreferences(PrlPreferencesEnvironment& environment);
    ~PrlCallingPreferences() override;

    void selectAudioInputDevice(appframe::Sender sender);
    void selectAudioOutputDevice(appframe::Sender sender);
    void togglePauseiTunesButton(appframe::Sender sender);
    void makeTestCall(appframe::Sender sender);
    void selectVoicemailDestination(appframe::Sender sender);
    void toggleForwardIncomingCallsButton(appframe::Sender sender);
    void selectCallForwardingNumber(appframe::Sender sender);
    void selectCallerId(appframe::Sender sender);
    void purchaseCredit(appframe::Sender sender);
    void getPhoneNumber(appframe::Sender sender);
    void acceptCallForwardingNumber(appframe::Sender sender);
    void cancelCallForwardingNumber(appframe::Sender sender);
    void addEmailAddress(appframe::Sender sender);
    void addCallForwardNumber(appframe::Sender sender);

    // The test call's number, and the pages of the voice service ("URLs" strings table).
    static QString testCallNumber();
    static QUrl purchaseCreditURL();
    static QUrl getPhoneNumberURL();
    static QUrl addEmailAddressURL();

    appframe::PopUpButton* audioInputDevicePopUpButton = nullptr;
    appframe::PopUpButton* audioOutputDevicePopUpButton = nullptr;
    QCheckBox* pauseiTunesButton = nullptr;
    appframe::Button* makeTestCallButton = nullptr;
    appframe::PopUpButton* voicemailDestinationPopUpButton = nullptr;
    appframe::PopUpButton* forwardIncomingCallsPopUpButton = nullptr;
    QCheckBox* forwardIncomingCallsButton = nullptr;
    QLabel* balanceTextField = nullptr;
    appframe::Button* purchaesMoreCreditButton = nullptr;
    appframe::Button* purchaseCreditButton = nullptr;
    QLabel* callerIdLabelTextField = nullptr;
    appframe::PopUpButton* callerIdPopUpButton = nullptr;
    appframe::Button* getPhoneNumberButton = nullptr;
    QPointer<QDialog> callForwardingNumberSheet;
    appframe::TextField* callForwardingNumberTextField = nullptr;
    appframe::Button* callForwardingOKButton = nullptr;
    appframe::Button* callForwardingCancelButton = nullptr;

protected:
    void loadView(QGroupBox& box) override;
    void initializeFromDefaults() override;

private:
    void setupAudioDeviceControls();
    void setupAudioDevicePopupButton(appframe::PopUpButton& popUp, OrvMediaDevices const& devices, OrvMediaDevicePtr const& current);
    void storeAudioDevice(OrvMediaDevices const& devices, appframe::PopUpButton const& popUp, bool input);
    void setupPhoneOutControls();
    void setupPhoneInControls();
    void setupVoicemailControls();
    void setupCallForwardingControls();
    void rebuildCallForwardingPopUp();
    void showCallForwardingError(int code);
    void showVoicemailError();
    void removeSelectedCallForwardingNumber();
    void endCallForwardingSheet();
    void launch(QUrl const& url);
    QString normalized(QString const& number);
    PrlMediaControllerInterface* mediaController() const;
    PrlAudioDevicesInterface* audioDevices() const;

    OrvMediaDevices m_audioInputDevices;
    OrvMediaDevices m_audioOutputDevices;
};
