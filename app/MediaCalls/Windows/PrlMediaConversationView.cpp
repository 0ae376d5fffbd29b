#include "app/MediaCalls/Windows/PrlMediaConversationView.h"

#include "app/Conversations/Controllers/PrlConversationController.h"
#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Controls/PrlMediaLevelIndicator.h"
#include "app/MediaCalls/Controls/PrlMediaSegmentedControl.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"
#include "app/Network/PrlService.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlTestReport.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "mediakit/OrvMediaAccount.h"
#include "platform/appframe/Alert.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/Observation.h"
#include "platform/appframe/Values.h"
#include "platform/desktop/Workspace.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

QString const PrlMediaConversationView::voiceAccountSite APPFRAME_CONSTANT = QStringLiteral("https://voice.parlane.invalid");
QString const PrlMediaConversationView::helpSite APPFRAME_CONSTANT = QStringLiteral("https://help.parlane.invalid");

namespace {

QString localized(char const* key)
{
    return appframe::Bundle::main().localizedString(QString::fromUtf8(key), {});
}

QFont stateFont()
{
    QFont font;
    font.setBold(true);
    font.setPointSize(12);
    return font;
}

// The pictures of the panel: the meters' speaker, microphone and microphone struck through, and
// the segments' hold bars, keypad dots and message bubble.
QImage panelPicture(QString const& name)
{
    bool const meter = name.startsWith(QLatin1String("media_"));
    QImage picture(meter ? QSize(12, 44) : QSize(16, 14), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor const ink = name == QLatin1String("media_microphone_disabled") ? QColor(110, 110, 110) : QColor(210, 210, 210);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    if (name == QLatin1String("media_speaker")) {
        painter.drawRect(1, 36, 3, 5);
        painter.drawPolygon(QPolygon({QPoint(4, 36), QPoint(8, 33), QPoint(8, 44), QPoint(4, 41)}));
    } else if (meter) {
        painter.drawRoundedRect(2, 33, 4, 7, 2, 2);
        painter.drawRect(3, 40, 2, 3);
        if (name == QLatin1String("media_microphone_disabled")) {
            painter.setPen(QPen(QColor(223, 77, 90), 1.2));
            painter.drawLine(0, 44, 8, 33);
        }
    } else if (name == QLatin1String("hold")) {
        painter.drawRect(4, 2, 3, 10);
        painter.drawRect(9, 2, 3, 10);
    } else if (name == QLatin1String("keypad")) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                painter.drawEllipse(QRectF(2.5 + column * 4, 1 + row * 4, 3, 3));
    } else {
        painter.drawRoundedRect(QRectF(1, 1, 14, 9), 3, 3);
        painter.drawPolygon(QPolygon({QPoint(4, 9), QPoint(8, 9), QPoint(3, 13)}));
    }
    return picture;
}

QLabel* panelLabel(QWidget* panel, QRect const& frame)
{
    auto* const label = new appframe::Label(panel);
    label->setGeometry(frame);
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The panel's widgets, the view's outlets.
void buildPanel(PrlMediaConversationView& owner)
{
    auto* const panel = new QWidget;
    panel->resize(300, 104);
    owner.view = panel;
    owner.displayImageView = new QLabel(panel);
    owner.displayImageView->setGeometry(10, 6, 48, 48);
    owner.displayImageView->setScaledContents(true);
    owner.userStatus = panelLabel(panel, QRect(66, 8, 200, 18));
    owner.callStatus = panelLabel(panel, QRect(66, 28, 200, 34));
    // Under the call line's first line, which is all it holds while the call goes on.
    owner.callNote = panelLabel(panel, QRect(66, 47, 200, 16));
    owner.callNote->setStyleSheet(QStringLiteral("color: rgb(255, 204, 102);"));
    owner.callNote->hide();
    owner.microphoneLevel = new PrlMediaLevelIndicator(panel);
    owner.microphoneLevel->setGeometry(268, 6, 12, 44);
    owner.speakerLevel = new PrlMediaLevelIndicator(panel);
    owner.speakerLevel->setGeometry(284, 6, 12, 44);
    for (PrlMediaLevelIndicator* meter : {owner.microphoneLevel.data(), owner.speakerLevel.data()}) {
        meter->setMaxValue(9);  // the engine's levels run from 0 to 9
        meter->hide();
    }
    owner.segmentedControl = new PrlMediaSegmentedControl(panel);
    owner.segmentedControl->setGeometry(10, 70, 96, 26);
    GenericSegmentedCell& segments = owner.segmentedControl->cell();
    segments.setSegmentCount(3);
    char const* const segmentNames[][2] = {{"hold", "Hold"}, {"keypad", "Keypad"}, {"message", "Instant Message"}};
    for (int segment = 0; segment < 3; ++segment) {
        segments.setImage(panelPicture(QString::fromLatin1(segmentNames[segment][0])), segment);
        segments.setToolTip(localized(segmentNames[segment][1]), segment);
        segments.setWidth(28, segment);
        owner.segmentedControl->setEnabled(segment == 2, segment);
    }
    segments.setTarget(&owner);
    segments.setAction("performAction:");
    owner.muteButton = new PrlMediaButton(localized("Mute"), panel);
    owner.muteButton->setGeometry(110, 70, 50, 26);
    owner.muteButton->setTarget(&owner);
    owner.muteButton->setAction("performMute:");
    owner.secondaryButton = new PrlMediaButton({}, panel);
    owner.secondaryButton->setGeometry(162, 70, 66, 26);
    owner.secondaryButton->hide();
    owner.primaryButton = new PrlMediaButton({}, panel);
    owner.primaryButton->setGeometry(230, 70, 66, 26);
}

} // namespace

PrlMediaConversationView::PrlMediaConversationView(OrvMediaCallPtr call, PrlUserPtr user)
{
    setCall(std::move(call));
    m_user = std::move(user);
    m_selfUser = PrlAppUser::currentAppUser().primaryUser();
    m_keypadController = std::make_unique<PrlMediaKeypadController>();
    m_keypadController->setDelegate(this);
    m_inHoldState = false;
    buildPanel(*this);
    awakeFromNib();
    PrlMediaWindowsController::defaultWindowsController().windowControllerForMediaView(*this);
    appframe::NotificationCenter::defaultCenter().addObserver(this, kUC_FriendIconChanged, {},
                                                              [this](appframe::Notification const& note) {
                                                                  participantIconUpdated(note.object.value<PrlUserPtr>());
                                                              });
}

PrlMediaConversationView::~PrlMediaConversationView()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    unbind();
    stopObserving();
    if (m_call && m_call->delegate() == this)
        m_call->setDelegate(nullptr);
    setKeypadTimer(nullptr);
    m_keypadController->setDelegate(nullptr);
    delete view.data();
}

void PrlMediaConversationView::awakeFromNib()
{
    establishBindings();
    if (m_call) {
        if (m_call->isIncoming())
            configureForIncomingCall();
        else if (m_call->status() != 7)
            configureForActiveCall();
    }
    speakerLevel->setImage(panelPicture(QStringLiteral("media_speaker")));
    microphoneLevel->setImage(panelPicture(QStringLiteral("media_microphone")));
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlMediaAccountUpdated, {},
                                                              [this](appframe::Notification const&) { mediaAccountUpdated(); });
}

// ---- the call and the participant

void PrlMediaConversationView::setCall(OrvMediaCallPtr call)
{
    stopObserving();
    if (call != m_call) {
        if (m_call && m_call->delegate() == this)
            m_call->setDelegate(nullptr);
        m_call = std::move(call);
        if (m_call)
            m_call->setDelegate(this);
        m_errorsPresented.clear();
        m_note = {};
        showNote({}, {});
    }
    if (m_call && m_call->isIncoming())
        configureForIncomingCall();
    else
        configureButton(primaryButton, localized("End"), Look::Destructive, "endCall:");
    establishBindings();
    startObserving();
}

void PrlMediaConversationView::setUser(PrlUserPtr user)
{
    m_user = std::move(user);
    establishBindings();
    if (displayImageView && m_user)
        displayImageView->setPixmap(QPixmap::fromImage(m_user->friendIconOfSize(2)));
}

void PrlMediaConversationView::bringToFront()
{
    if (m_windowController)
        m_windowController->bringMediaViewToFront(*this);
}

void PrlMediaConversationView::establishBindings()
{
    unbind();
    if (!view)
        return;
    auto const bind = [this](QObject* target, char const* property, QObject* source, char const* key) {
        if (target && source)
            m_bindings.append(appframe::bindProperty(target, property, source, key));
    };
    if (m_user && m_call && m_call->callType() == OrvMediaCall::Voice) {
        userStatus->setFont(QFont());
        bind(userStatus, "text", m_user.get(), "stateDisplayString");
    }
    bind(callStatus, "text", m_call.get(), "statusString");
    bind(microphoneLevel, "value", m_call.get(), "microphoneLevel");
    bind(speakerLevel, "value", m_call.get(), "speakerLevel");
}

void PrlMediaConversationView::unbind()
{
    for (QPointer<QObject> const& binding : std::exchange(m_bindings, {}))
        delete binding.data();
}

void PrlMediaConversationView::startObserving()
{
    if (!m_call)
        return;
    OrvMediaCall* const call = m_call.get();
    m_observations.append(appframe::observe(call, "onHold", [this, call](QVariant const&) {
        if (call != m_call.get())
            return;
        if (!m_inHoldState && call->onHold() && call->status() == 5)
            mediaCallOnHold();
        else if (m_inHoldState && !call->onHold())
            mediaCallResumed();
    }));
    m_observations.append(appframe::observe(call, "isMuted", [this, call](QVariant const&) {
        if (call == m_call.get())
            mediaCallMuteChanged();
    }));
    // Sound heard again on the side whose trouble the note tells of: the trouble is over.
    for (char const* level : {"microphoneLevel", "speakerLevel"}) {
        m_observations.append(appframe::observe(call, level, [this, call](QVariant const&) {
            if (call != m_call.get() || m_note.source == NoteSource::none)
                return;
            float const heard = m_note.source == NoteSource::microphone ? call->microphoneLevel() : call->speakerLevel();
            if (heard > 0)
                clearNote();
        }));
    }
}

void PrlMediaConversationView::stopObserving()
{
    for (QPointer<QObject> const& observation : std::exchange(m_observations, {}))
        delete observation.data();
}

// ---- displays

void PrlMediaConversationView::configureButton(PrlMediaButton* button, QString const& title, Look look, char const* action)
{
    if (!button)
        return;
    button->setText(title);
    button->setDestructive(look == Look::Destructive);
    if (look == Look::Constructive)
        button->setConstructive(true);
    button->setTarget(this);
    button->setAction(action);
}

void PrlMediaConversationView::configureForIncomingCall()
{
    if (!primaryButton)
        return;
    secondaryButton->show();
    configureButton(primaryButton, localized("Accept"), Look::Constructive, "acceptCall:");
    configureButton(secondaryButton, localized("Decline"), Look::Destructive, "declineCall:");
}

void PrlMediaConversationView::configureForActiveCall()
{
    if (!primaryButton)
        return;
    configureButton(primaryButton, localized("End"), Look::Destructive, "endCall:");
    secondaryButton->hide();
    QRect const primary = primaryButton->geometry(), secondary = secondaryButton->geometry();
    int const primaryRight = primary.x() + primary.width(), secondaryRight = secondary.x() + secondary.width();
    if (secondaryRight > primaryRight) {
        primaryButton->setGeometry(secondary);
        secondaryButton->setGeometry(primary);
    }
}

void PrlMediaConversationView::showStateText(QString const& text)
{
    userStatus->setText(text);
    userStatus->setFont(stateFont());
}

void PrlMediaConversationView::showNote(QString const& text, QString const& details)
{
    if (!callNote)
        return;
    callNote->setText(callNote->fontMetrics().elidedText(text, Qt::ElideRight, callNote->width()));
    callNote->setToolTip(details);
    callNote->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        PrlTestReport::text("callnote", userStatus ? userStatus->text() : QString(), text);
}

void PrlMediaConversationView::widenParticipantLine(int by)
{
    userStatus->resize(userStatus->width() + by, userStatus->height());
}

void PrlMediaConversationView::reportState() const
{
    if (userStatus && callStatus)
        PrlTestReport::text("call", userStatus->text(), callStatus->text());
}

void PrlMediaConversationView::mediaCallWillStartRinging(OrvMediaCall& call)
{
    if (call.callType() == OrvMediaCall::Phone && userStatus)
        showStateText(localized("Call in Progress"));
    reportState();
}

void PrlMediaConversationView::mediaCallConnected(OrvMediaCall& call)
{
    if (!view)
        return;
    if (call.callType() == OrvMediaCall::Phone)
        showStateText(localized("Call in Progress"));
    // Once a call: the framework connects again after every resume.
    if (!m_participantLineNarrowed && userStatus->width() > participantLineNarrowest) {
        widenParticipantLine(-participantLineStep);
        m_participantLineNarrowed = true;
    }
    if (call.isIncoming())
        configureForActiveCall();
    mediaCallMuteChanged();
    microphoneLevel->show();
    speakerLevel->show();
    segmentedControl->setEnabled(true, 0);
    segmentedControl->setEnabled(true, 1);
    reportState();
}

void PrlMediaConversationView::mediaCallOnHold()
{
    configureButton(primaryButton, localized("End"), Look::Destructive, "endCall:");
    if (m_call->status() == 5) {
        QRect const primary = primaryButton->geometry();
        primaryButton->setGeometry(secondaryButton->geometry());
        secondaryButton->setGeometry(primary);
        configureButton(secondaryButton, localized("Resume"), Look::Constructive, "performHold:");
        secondaryButton->show();
    }
    performDismissKeypad();
    segmentedControl->setEnabled(false, 1);
    m_inHoldState = true;
}

void PrlMediaConversationView::mediaCallResumed()
{
    if (isPhoneCall())
        showStateText(localized("Call in Progress"));
    else
        establishBindings();
    configureForActiveCall();
    segmentedControl->setEnabled(true, 1);
    m_inHoldState = false;
}

void PrlMediaConversationView::mediaCallEnded(OrvMediaCall& call)
{
    if (!view)
        return;
    unbind();
    bool const phone = call.callType() == OrvMediaCall::Phone;
    showStateText(localized(phone ? "Call Ended" : "Conversation Ended"));
    if (std::exchange(m_participantLineNarrowed, false))
        widenParticipantLine(participantLineStep);
    configureButton(primaryButton, localized(phone ? "Call" : "Start"), Look::Plain, "startCall:");
    secondaryButton->hide();
    callStatus->setText(appframe::format(localized("Length: %@"), call.durationString()));
    segmentedControl->setEnabled(false, 0);
    segmentedControl->setEnabled(false, 1);
    microphoneLevel->hide();
    speakerLevel->hide();
    m_inHoldState = false;
    m_note = {};
    showNote({}, {});
    reportState();
}

void PrlMediaConversationView::mediaCallMuteChanged()
{
    if (!microphoneLevel || !m_call)
        return;
    bool const muted = m_call->isMuted();
    microphoneLevel->setIgnoresUpdates(muted);
    microphoneLevel->setImage(panelPicture(muted ? QStringLiteral("media_microphone_disabled") : QStringLiteral("media_microphone")));
}

// ---- actions

void PrlMediaConversationView::acceptCall(appframe::Sender)
{
    if (m_call)
        m_call->acceptCall();
}

void PrlMediaConversationView::declineCall(appframe::Sender)
{
    if (m_call)
        m_call->declineCall();
}

void PrlMediaConversationView::endCall(appframe::Sender)
{
    PrlMediaConversationController::sharedController().removeCall(m_call.get());
}

void PrlMediaConversationView::startCall(appframe::Sender)
{
    if (!m_user)
        return;
    PrlMediaConversationController::sharedController().callUsingIdentity(m_selfUser ? m_selfUser->identity() : nullptr,
                                                                          m_user->identity(), true);
}

void PrlMediaConversationView::performHold(appframe::Sender)
{
    if (!m_call)
        return;
    int const status = m_call->status();
    if (status == 4 || status == 1)
        m_call->hold();
    else if (status == 5)
        m_call->resume();
}

void PrlMediaConversationView::performMute(appframe::Sender)
{
    if (!m_call)
        return;
    if (m_call->isMuted())
        m_call->unmute();
    else
        m_call->mute();
}

void PrlMediaConversationView::performAction(appframe::Sender sender)
{
    auto* const control = qobject_cast<PrlMediaSegmentedControl*>(sender);
    switch (control ? control->selectedSegment() : -1) {
    case 0:
        return performHold(sender);
    case 1:
        return performShowKeypad(sender);
    case 2:
        return performIM(sender);
    default:
        return;
    }
}

void PrlMediaConversationView::performIM(appframe::Sender)
{
    PrlDiscussionViews* const views = PrlDiscussionViews::shared();
    if (!m_user || !views)
        return;
    if (PrlConversationPtr const conversation = PrlConversationController::sharedController().getConversationAs(nullptr, m_user))
        views->bringToFront(conversation.get());
}

// ---- the keypad

QWidget* PrlMediaConversationView::window() const
{
    return m_windowController ? m_windowController->window() : nullptr;
}

void PrlMediaConversationView::performShowKeypad(appframe::Sender)
{
    if (m_keypadController->isWindowLoaded() && m_keypadController->isWindowVisible()) {
        m_keypadController->hideWindow();
        setKeypadTimer(nullptr);
        return;
    }
    if (m_keypadDismissTimestamp) {
        appframe::Duration const since = appframe::clockNow() - *std::exchange(m_keypadDismissTimestamp, std::nullopt);
        if (since < keypadReopenGuard && since > -keypadReopenGuard)
            return;  // the click that dismissed the keypad is the one that reached the segment
    }
    QPoint const anchor = segmentedControl->mapToGlobal(QPoint(0, segmentedControl->height())) + keypadAnchorOffset;
    m_keypadController->displayAnchoredAtPoint(anchor, window());
    segmentedControl->setTrackingMode(PrlMediaSegmentedControlCell::trackingSelectOne);
    if (segmentedControl->selectedSegment() < 0)
        segmentedControl->setSelectedSegment(1);
}

void PrlMediaConversationView::performKeyDialed(QKeyEvent const& event)
{
    if (!m_keypadController->isWindowLoaded() || !m_keypadController->isWindowVisible())
        performShowKeypad();
    m_keypadController->keyDown(event);
    setKeypadTimer(appframe::Timer::scheduled(keypadDismissalDelay, false, [this](appframe::Timer&) { performDismissKeypad(); }));
}

void PrlMediaConversationView::keyDialed(QString const& key)
{
    if (m_call)
        m_call->dial(key);
    if (m_keypadTimer)
        setKeypadTimer(appframe::Timer::scheduled(keypadDismissalDelay, false, [this](appframe::Timer&) { performDismissKeypad(); }));
}

void PrlMediaConversationView::keypadDismissed(PrlMediaKeypadController*)
{
    segmentedControl->setTrackingMode(PrlMediaSegmentedControlCell::trackingMomentary);
    setKeypadTimer(nullptr);
    m_keypadDismissTimestamp = appframe::clockNow();
}

void PrlMediaConversationView::performDismissKeypad()
{
    m_keypadController->hideWindow();
    setKeypadTimer(nullptr);
}

void PrlMediaConversationView::setKeypadTimer(std::shared_ptr<appframe::Timer> timer)
{
    if (timer == m_keypadTimer)
        return;
    if (m_keypadTimer)
        m_keypadTimer->invalidate();
    m_keypadTimer = std::move(timer);
}

// ---- the window

bool PrlMediaConversationView::windowShouldClose()
{
    if (!m_call || !m_call->isActive() || m_closeConfirmed)
        return true;
    appframe::Alert* const alert = appframe::Alert::alertWithMessageText(
        localized("Are you sure you want to disconnect?"), localized("Yes"), localized("No"), {},
        localized("This window contains an active call.  Closing this window will disconnect the call."));
    QPointer<PrlMediaConversationView> const self(this);
    alert->beginSheetModalForWindow(window(), [self](appframe::Alert&, int code) {
        if (self && code == appframe::AlertDefaultReturn && self->m_windowController) {
            self->m_closeConfirmed = true;
            self->m_windowController->close();
        }
    });
    return false;
}

void PrlMediaConversationView::windowWillClose()
{
    PrlMediaConversationController::sharedController().removeCall(m_call.get());
    stopObserving();
    unbind();
    if (m_call && m_call->delegate() == this)
        m_call->setDelegate(nullptr);
}

// ---- errors, balance, picture

// An error of a call that goes on (an audio or network trouble of the call's media) leaves the call
// be: a note in the panel says it, where a sheet would stop the user in the middle of the call.
// An error that ended the call is a sheet, with its recovery options. A call's error that comes
// again is not presented again.
void PrlMediaConversationView::mediaCallPresentError(OrvMediaCall& call, OrvMediaError const& error)
{
    QString const description = error.localizedDescription();
    QString const key = QString::number(error.code) + u' ' + description;
    if (m_errorsPresented.contains(key))
        return;
    m_errorsPresented.insert(key);
    QString const informative = QStringList{error.userInfo.value(NSLocalizedFailureReasonErrorKey).toString(),
                                            error.userInfo.value(NSLocalizedRecoverySuggestionErrorKey).toString()}
                                    .filter(QRegularExpression(QStringLiteral("\\S")))
                                    .join(QLatin1Char('\n'));
    if (call.isActive()) {
        showNote(description, informative);
        m_note = {key, noteSourceOf(error.code)};
    } else {
        presentErrorSheet(error, informative);
    }
}

// The audio errors of a call end when its sound is heard again: the other side's (remote audio,
// the audio connection, no receive codec) on the speaker, this side's on the microphone.
PrlMediaConversationView::NoteSource PrlMediaConversationView::noteSourceOf(int code)
{
    switch (code) {
    case 7: return NoteSource::microphone;
    case 10: case 24: case 27: return NoteSource::speaker;
    default: return NoteSource::none;
    }
}

// The note goes, and the same trouble is told again should it come back.
void PrlMediaConversationView::clearNote()
{
    m_errorsPresented.remove(m_note.key);
    m_note = {};
    showNote({}, {});
}

void PrlMediaConversationView::presentErrorSheet(OrvMediaError const& error, QString const& informative)
{
    QStringList const options = error.userInfo.value(NSLocalizedRecoveryOptionsErrorKey).toStringList();
    appframe::Alert* const alert = appframe::Alert::alertWithMessageText(
        error.localizedDescription(), options.value(0, localized("OK")), options.value(1), options.value(2), informative);
    if (options.isEmpty())
        return alert->beginSheetModalForWindow(window(), {});
    QPointer<PrlMediaConversationView> const self(this);
    alert->beginSheetModalForWindow(window(), [self, error](appframe::Alert&, int code) {
        int const index = code == appframe::AlertDefaultReturn ? 0 : code == appframe::AlertAlternateReturn ? 1 : 2;
        if (self)
            self->attemptRecoveryFromError(error, index);
    });
}

std::optional<PrlMediaConversationView::RecoveryPage> PrlMediaConversationView::recoveryPage(QString const& optionTitle)
{
    static std::tuple<char const*, QString, bool> const pages[] = {
        {"Add Credit", voiceAccountSite + QStringLiteral("/phone_number.php"), true},
        {"Sign Up", voiceAccountSite + QStringLiteral("/redirect.php?pg=services.php"), true},
        {"Verify Card", voiceAccountSite + QStringLiteral("/verify.php"), true},
        {"More Info", helpSite + QStringLiteral("/parlane/voice/premiumgeneral/premiumgeneral-07.html"), false},
        {"Calling Info", helpSite + QStringLiteral("/help/parlane/voice/settings/settings-07.html"), false},
    };
    for (auto const& [title, address, signedIn] : pages)
        if (optionTitle == localized(title))
            return RecoveryPage{QUrl(appframe::Bundle::main().localizedString(address, {}, QStringLiteral("URLs"))), signedIn};
    return std::nullopt;
}

bool PrlMediaConversationView::attemptRecoveryFromError(OrvMediaError const& error, int optionIndex)
{
    QString const title = error.userInfo.value(NSLocalizedRecoveryOptionsErrorKey).toStringList().value(optionIndex);
    std::optional<RecoveryPage> const page = recoveryPage(title);
    if (page && !page->signedIn)
        platform::desktop::Workspace::shared().openUrl(page->url);
    else if (page && PrlMainControllerServices::shared())
        PrlMainControllerServices::shared()->launchOrvaneURLWithLogin(page->url);
    return true;
}

void PrlMediaConversationView::mediaAccountUpdated()
{
    if (!isPhoneCall() || m_call->status() != 7 || !callStatus)
        return;
    QString const balance = PrlAppUser::currentAppUser().mediaAccount().value<OrvMediaAccount>().balanceString();
    if (!balance.isEmpty())
        callStatus->setText(appframe::format(localized("Length: %@\nBalance: %@"), m_call->durationString(), balance));
}

void PrlMediaConversationView::participantIconUpdated(PrlUserPtr const& user)
{
    if (user && m_user && user == m_user && displayImageView)
        displayImageView->setPixmap(QPixmap::fromImage(user->friendIconOfSize(2)));
}
