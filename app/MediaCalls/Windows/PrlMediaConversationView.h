#pragma once
// The panel of one voice call in its call window, and the call's delegate: the participant's
// picture and presence, the call's status (its length after the end, with the balance after a
// call to a phone), the microphone and speaker meters, the hold / keypad / message segments, the
// mute control, and two buttons whose titles and actions follow the call: Accept and Decline,
// End, Resume and End, Start or Call after the end. It drives the DTMF keypad, asks before a
// window with a live call closes, and presents the call's errors with their recovery options:
// an error that comes while the call goes on is a note in the panel, one that ends the call a
// sheet on the window; each error once for a call.
//
// The call registry's view registry makes and keeps the view; the view holds its call, its
// participant, the own user that places the next call and its keypad.

#include "app/MediaCalls/Controls/PrlMediaKeypadController.h"
#include "app/Users/PrlUser.h"
#include "mediakit/OrvMediaCall.h"
#include "platform/appframe/Responder.h"
#include "platform/appframe/RunLoop.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QKeyEvent;
class PrlMediaButton;
class PrlMediaConversationWindowController;
class PrlMediaLevelIndicator;
class PrlMediaSegmentedControl;

class PrlMediaConversationView : public QObject,
                                 public appframe::Responder,
                                 public OrvMediaCallDelegate,
                                 public PrlMediaKeypadDelegate {
    Q_OBJECT
public:
    static inline appframe::Duration const keypadReopenGuard = std::chrono::milliseconds(400);
    static inline appframe::Duration const keypadDismissalDelay = std::chrono::seconds(3);
    static constexpr QPoint keypadAnchorOffset{46, 24};
    static constexpr int participantLineStep = 20;
    static constexpr int participantLineNarrowest = 119;
    // The voice account's site and the help site, as the "URLs" table may replace them.
    static QString const voiceAccountSite;
    static QString const helpSite;

    PrlMediaConversationView(OrvMediaCallPtr call, PrlUserPtr user);
    ~PrlMediaConversationView() override;

    // The outlets of the panel ("MediaConversationView").
    QPointer<QWidget> view;
    QPointer<QLabel> displayImageView;
    QPointer<QLabel> userStatus;
    QPointer<QLabel> callStatus;
    QPointer<QLabel> callNote;  // an error of the call that goes on; hidden when there is none
    QPointer<PrlMediaLevelIndicator> microphoneLevel;
    QPointer<PrlMediaLevelIndicator> speakerLevel;
    QPointer<PrlMediaSegmentedControl> segmentedControl;
    QPointer<PrlMediaButton> muteButton;
    QPointer<PrlMediaButton> primaryButton;
    QPointer<PrlMediaButton> secondaryButton;

    OrvMediaCallPtr call() const { return m_call; }
    void setCall(OrvMediaCallPtr call);
    PrlUserPtr user() const { return m_user; }
    void setUser(PrlUserPtr user);
    PrlUserPtr selfUser() const { return m_selfUser; }
    void setSelfUser(PrlUserPtr user) { m_selfUser = std::move(user); }
    PrlMediaConversationWindowController* windowController() const { return m_windowController; }
    void setWindowController(PrlMediaConversationWindowController* controller) { m_windowController = controller; }
    PrlMediaKeypadController& keypad() { return *m_keypadController; }
    bool isInHoldState() const { return m_inHoldState; }
    void bringToFront();

    // Actions.
    void acceptCall(appframe::Sender = nullptr);
    void declineCall(appframe::Sender = nullptr);
    void endCall(appframe::Sender = nullptr);
    void startCall(appframe::Sender = nullptr);
    void performHold(appframe::Sender = nullptr);
    void performMute(appframe::Sender = nullptr);
    void performShowKeypad(appframe::Sender = nullptr);
    void performIM(appframe::Sender = nullptr);
    // By the sender's selected segment: 0 hold, 1 keypad, 2 message.
    void performAction(appframe::Sender sender);

    // OrvMediaCallDelegate
    void mediaCallWillStartRinging(OrvMediaCall& call) override;
    void mediaCallConnected(OrvMediaCall& call) override;
    void mediaCallEnded(OrvMediaCall& call) override;
    void mediaCallPresentError(OrvMediaCall& call, OrvMediaError const& error) override;

    // The window: false (and the confirmation sheet) while the call is active. Closing removes
    // the call from the registry, stops observing it and gives up the delegate role.
    bool windowShouldClose();
    void windowWillClose();

    // A typed dial key: the keypad shown, the key dialled, the keypad hidden 3 seconds later.
    void performKeyDialed(QKeyEvent const& event);
    // PrlMediaKeypadDelegate
    void keyDialed(QString const& key) override;
    void keypadDismissed(PrlMediaKeypadController* keypad) override;

    // Opens the page of the option's title; always true.
    bool attemptRecoveryFromError(OrvMediaError const& error, int optionIndex);
    // The page that a recovery option's title opens; none for an unknown title. The account's
    // pages open signed in; the help site's are for anyone and open as they are.
    struct RecoveryPage {
        QUrl url;
        bool signedIn;
    };
    static std::optional<RecoveryPage> recoveryPage(QString const& optionTitle);

protected:
    static inline appframe::ActionTable<PrlMediaConversationView> const actions{
        {"acceptCall:", &PrlMediaConversationView::acceptCall},
        {"declineCall:", &PrlMediaConversationView::declineCall},
        {"endCall:", &PrlMediaConversationView::endCall},
        {"startCall:", &PrlMediaConversationView::startCall},
        {"performHold:", &PrlMediaConversationView::performHold},
        {"performMute:", &PrlMediaConversationView::performMute},
        {"performShowKeypad:", &PrlMediaConversationView::performShowKeypad},
        {"performIM:", &PrlMediaConversationView::performIM},
        {"performAction:", &PrlMediaConversationView::performAction},
    };
    appframe::ActionTableBase const* actionTable() const override { return &actions; }

private:
    enum class Look { Plain, Destructive, Constructive };
    void awakeFromNib();
    void establishBindings();
    void unbind();
    void startObserving();
    void stopObserving();
    void mediaCallOnHold();
    void mediaCallResumed();
    void mediaCallMuteChanged();
    void configureForIncomingCall();
    void configureForActiveCall();
    void configureButton(PrlMediaButton* button, QString const& title, Look look, char const* action);
    void showStateText(QString const& text);
    void showNote(QString const& text, QString const& details);
    // Where the sound shows that the trouble of the note is over.
    enum class NoteSource { none, microphone, speaker };
    static NoteSource noteSourceOf(int code);
    void clearNote();
    void presentErrorSheet(OrvMediaError const& error, QString const& informative);
    // The panel's two lines, to the test report.
    void reportState() const;
    void widenParticipantLine(int by);
    void setKeypadTimer(std::shared_ptr<appframe::Timer> timer);
    void performDismissKeypad();
    void participantIconUpdated(PrlUserPtr const& user);
    void mediaAccountUpdated();
    bool isPhoneCall() const { return m_call && m_call->callType() == OrvMediaCall::Phone; }
    QWidget* window() const;

    PrlMediaConversationWindowController* m_windowController = nullptr;
    std::unique_ptr<PrlMediaKeypadController> m_keypadController;
    PrlUserPtr m_user;
    PrlUserPtr m_selfUser;
    OrvMediaCallPtr m_call;
    std::shared_ptr<appframe::Timer> m_keypadTimer;
    std::optional<appframe::Duration> m_keypadDismissTimestamp;
    QList<QPointer<QObject>> m_bindings;
    QList<QPointer<QObject>> m_observations;
    bool m_inHoldState = false;
    bool m_closeConfirmed = false;
    bool m_participantLineNarrowed = false;  // by the connection, for the end to widen again
    QSet<QString> m_errorsPresented;  // of the call attached, by code and description
    struct Note {
        QString key;  // of the error shown
        NoteSource source = NoteSource::none;
    } m_note;
};
