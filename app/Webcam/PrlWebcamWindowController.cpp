/*
 * Shows one contact's webcam, or first the contact's invitation, in a window of its own.
 * setSession has to come before viewWebcamOfPeer, which asks the manager for a stream with this
 * controller as its delegate; frames, states and the end of the stream then come back through the
 * viewStream methods. The invitation buttons pass the answer to the session, which holds the reply
 * logic. Closing the window gives up the stream, takes the session out of the registry and deletes
 * the controller.
 */
#include "app/Webcam/PrlWebcamWindowController.h"

#include "app/UI/PrlBorderedView.h"
#include "app/UI/PrlWindowAdditions.h"
#include "app/Webcam/PrlStatusBubble.h"
#include "app/Webcam/PrlWebcamBubblePlacement.h"
#include "app/Webcam/PrlWebcamImageView.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamSession.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

QString const PrlWebcamWindowController::kNibName APPFRAME_CONSTANT = QStringLiteral("WebcamWindow");

namespace {

QString localized(QString const& key) { return appframe::Bundle::main().localizedString(key, QString()); }

// Tells the controller when its window is minimised and restored.
class MinimiseWatcher : public QObject {
public:
    explicit MinimiseWatcher(PrlWebcamWindowController& owner) : QObject(&owner), m_owner(owner) {}

    // Compares the old state with the present one, so changes that leave minimising alone, such as
    // maximising, call nothing. Qt sends the event after the change, so windowWillMiniaturize runs
    // when the window is already minimised. Returning false lets the window handle the event too.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto const* const widget = static_cast<QWidget*>(watched);
            bool const was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
            if (widget->isMinimized() && !was)
                m_owner.windowWillMiniaturize();
            else if (!widget->isMinimized() && was)
                m_owner.windowDidDeminiaturize();
        }
        return false;
    }

private:
    PrlWebcamWindowController& m_owner;
};

// The window and its invitation panel: the text, whose format takes the contact's user ID, and
// the buttons to accept, decline and see the contact's profile.
QWidget* buildWebcamWindow(PrlWebcamWindowController& owner)
{
    auto* const window = new QWidget;
    window->setObjectName(PrlWebcamWindowController::kNibName);
    window->resize(PrlWebcamWindowController::kDefaultImageSize);
    auto* const panel = new QWidget(window);  // the window's content while an invitation is open; hidden till then
    panel->setObjectName(QStringLiteral("inviteView"));
    auto* const text = new appframe::Label(localized(QStringLiteral("%@ has invited you to view their webcam.")));
    text->setObjectName(QStringLiteral("inviteText"));
    text->setWordWrap(true);
    auto* const profile = new appframe::Button(localized(QStringLiteral("View Profile")));
    auto* const decline = new appframe::Button(localized(QStringLiteral("Decline")));
    auto* const accept = new appframe::Button(localized(QStringLiteral("Accept")));
    accept->setDefault(true);
    appframe::setWindowPressesDefaultButton(window);
    for (auto [button, name] : {std::pair{profile, "profileButton"}, {decline, "cancelButton"}, {accept, "acceptButton"}})
        button->setObjectName(QLatin1String(name));
    auto* const buttons = new QHBoxLayout;
    buttons->addWidget(profile);
    buttons->addStretch();
    buttons->addWidget(decline);
    buttons->addWidget(accept);
    auto* const layout = new QVBoxLayout(panel);
    layout->addWidget(text);
    layout->addLayout(buttons);
    panel->hide();
    QObject::connect(accept, &QPushButton::clicked, &owner, [&owner, accept] { owner.inviteAccepted(accept); });
    QObject::connect(decline, &QPushButton::clicked, &owner, [&owner, decline] { owner.inviteDeclined(decline); });
    QObject::connect(profile, &QPushButton::clicked, &owner, [&owner, profile] { owner.viewProfile(profile); });
    owner.inviteText = text;
    owner.inviteView = panel;
    owner.acceptButton = accept;
    owner.cancelButton = decline;
    owner.profileButton = profile;
    return window;
}

// Registers the builder during static initialisation. kNibName is defined above it in the same
// file and is therefore ready.
bool const builderRegistered = [] {
    appframe::WindowController::registerBuilder<PrlWebcamWindowController>(PrlWebcamWindowController::kNibName,
                                                                            &buildWebcamWindow);
    return true;
}();

} // namespace

PrlWebcamWindowController::PrlWebcamWindowController() : appframe::WindowController(kNibName)
{
    (void)builderRegistered;
    setDelegate(&m_windowEvents);
}

// The delegate is a member and is destroyed before the base class, so the base must let go of it
// first. The stream holds its delegates by plain pointer, so this one must leave it too; after
// windowWillClose there is no stream left here.
PrlWebcamWindowController::~PrlWebcamWindowController()
{
    setDelegate(nullptr);
    if (m_myWebcamViewStream)
        m_myWebcamViewStream->removeViewerDelegate(this);
}

// Completes the built window with the picture and the bubble. resetWindow comes last because it
// uses both, and it takes the size of its black picture from the view.
void PrlWebcamWindowController::windowDidLoad()
{
    QWidget* const window = this->window();
    window->installEventFilter(new MinimiseWatcher(*this));
    m_videoView = new PrlWebcamImageView;
    m_videoView->resize(window->size());
    setContentView(window, m_videoView);
    m_statusBubble = new PrlStatusBubble(QRect(), m_videoView);
    keepBubbleAlongBottom(m_statusBubble, m_videoView);
    m_statusBubble->setTarget(this);
    m_statusBubble->setAction("cancelSession:");
    resetWindow();
}

// The controller shares ownership of the session, while the session holds just a QPointer to the
// controller, so the two do not keep each other alive.
void PrlWebcamWindowController::setSession(std::shared_ptr<PrlWebcamSession> session)
{
    if (session == m_session)
        return;
    m_session = std::move(session);
    updateWindowTitle();
}

void PrlWebcamWindowController::updateWindowTitle()
{
    PrlUserPtr const user = m_session ? m_session->targetUser() : nullptr;
    if (QWidget* const window = this->window(); window && user)
        window->setWindowTitle(localized(QStringLiteral("%@'s Webcam")).replace(QStringLiteral("%@"), user->displayName()));
}

// Puts the window back to its state before the first frame: unfaded, black, with the bubble
// showing progress. The first frame fades the bubble out.
void PrlWebcamWindowController::resetWindow()
{
    m_stopped = false;
    m_videoView->setFaded(false);
    QImage black(m_videoView->size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    m_videoView->setImage(black);
    m_statusBubble->setStatus(localized(QStringLiteral("Starting Webcam Session…")));
    m_statusBubble->setInProgress(true);
    m_statusBubble->fadeIn(this);
}

// May be called again at any time. While a stream is running it just shows the window; after the
// stream has ended, m_stopped brings the reset and the empty m_myWebcamViewStream lets a new one
// start.
void PrlWebcamWindowController::viewWebcamOfPeer()
{
    if (m_stopped)
        resetWindow();
    showWindow();
    if (m_myWebcamViewStream || !m_session)
        return;
    m_myWebcamViewStream =
        PrlWebcamManager::sharedManager().startViewerForFriend(m_session->targetUser(), m_session->identity(), this);
}

void PrlWebcamWindowController::takeSnapshot()
{
    if (m_videoView && m_session && m_session->targetUser())
        m_videoView->takeSnapshot(m_session->targetUser()->userID());
}

// Brings the window to the front without activating it, whatever the name suggests. Qt looks at
// the attribute when the window is shown, so it is set before show() and cleared afterwards to let
// later calls activate the window normally.
void PrlWebcamWindowController::claimInputFocus()
{
    if (QWidget* const window = this->window()) {
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        window->raise();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

// ---- actions

void PrlWebcamWindowController::inviteAccepted(appframe::Sender)
{
    if (m_session)
        m_session->acceptWebcamInvitation();
}

// The session closes this window in answer, so the controller may be on its way out when the call
// returns.
void PrlWebcamWindowController::inviteDeclined(appframe::Sender)
{
    if (m_session)
        m_session->declineWebcamInvitation();
}

void PrlWebcamWindowController::viewProfile(appframe::Sender)
{
    if (m_session && m_session->targetUser())
        m_session->targetUser()->viewProfile();
}

// The bubble's action: closing runs windowWillClose, which does the ending.
void PrlWebcamWindowController::cancelSession(appframe::Sender) { close(); }

appframe::ActionTableBase const* PrlWebcamWindowController::actionTable() const
{
    static appframe::ActionTable<PrlWebcamWindowController> const actions{
        {"inviteAccepted:", &PrlWebcamWindowController::inviteAccepted},
        {"inviteDeclined:", &PrlWebcamWindowController::inviteDeclined},
        {"viewProfile:", &PrlWebcamWindowController::viewProfile},
        {"cancelSession:", &PrlWebcamWindowController::cancelSession},
    };
    return &actions;
}

// ---- the session's news

void PrlWebcamWindowController::onSentWebcamInvite(PrlUserPtr const& user)
{
    QWidget* const window = this->window();
    if (!window || !user)
        return;
    // Works on the label's present text, so the placeholder is used up by the first call and a
    // second one leaves the text as it is.
    inviteText->setText(inviteText->text().replace(QStringLiteral("%@"), user->userID()));
    setContentView(window, inviteView);
    setContentSizeKeepingTop(kInvitationSize);
}

// Fades from the invitation panel back to the picture, at the default size and with the top left
// corner where it was. Starting the stream is left to viewWebcamOfPeer.
void PrlWebcamWindowController::onWebcamInviteAccepted()
{
    QWidget* const window = this->window();
    if (!window)
        return;
    PrlTransitionHelper::fadeWindow(window, m_videoView, QRect(window->geometry().topLeft(), kDefaultImageSize), false);
}

void PrlWebcamWindowController::onWebcamInviteDeclined() { close(); }

// ---- the view stream's news

void PrlWebcamWindowController::viewStreamVideoFrame(PrlWebcamViewStream&, QImage const& frame)
{
    if (!m_statusBubble->isHidden())
        m_statusBubble->fadeOut(this);
    // The stream decodes the next frame into the same picture, so the view needs pixels of its
    // own.
    m_videoView->setImage(frame.copy());
    showDockImageWhenMinimised();
}

// States other than 6 and 8 leave the bubble as it is. "Paused" stays until state 6 or the next
// frame fades it out.
void PrlWebcamWindowController::viewStreamConnectionState(PrlWebcamViewStream&, int state)
{
    if (state == 6) {
        m_statusBubble->fadeOut(this);
    } else if (state == 8) {
        m_statusBubble->setInProgress(false);
        m_statusBubble->setStatus(localized(QStringLiteral("Paused")));
        m_statusBubble->fadeIn(this);
    }
    showDockImageWhenMinimised();
}

// These codes are a different set from the connection states: 6 is "Not available" here, while
// state 6 fades the bubble out. Codes not listed, 0 among them, read "Connection closed".
QString PrlWebcamWindowController::endText(int code)
{
    switch (code) {
    case 1:
        return localized(QStringLiteral("Stopped broadcasting"));
    case 6:
        return localized(QStringLiteral("Not available"));
    case 15:
        return localized(QStringLiteral("Permission denied"));
    default:
        return localized(QStringLiteral("Connection closed"));
    }
}

// Keeps the last picture, faded, with the reason in the bubble: code 15 gives "Permission denied".
// The window stays open until the user closes it or viewWebcamOfPeer starts afresh.
void PrlWebcamWindowController::viewStreamEndedWithError(PrlWebcamViewStream&, int code)
{
    m_stopped = true;
    m_videoView->setFaded(true);
    m_statusBubble->setInProgress(false);
    m_statusBubble->setStatus(endText(code));
    m_statusBubble->fadeIn(this);
    // The member is emptied before the stream is told, so a close or the destructor cannot remove
    // this delegate a second time. The local pointer keeps the stream alive during the call, which
    // closes the viewer when no delegate is left.
    if (std::shared_ptr<PrlWebcamViewStream> const stream = std::exchange(m_myWebcamViewStream, nullptr))
        stream->removeViewerDelegate(this);
    showDockImageWhenMinimised();
}

void PrlWebcamWindowController::viewStreamImageSizeChanged(PrlWebcamViewStream&, QSizeF const& from, QSizeF const& to)
{
    // Before the first picture the stream reports (0, 0), which stands for the default size the
    // window was made with. A first picture of that size therefore leaves the window alone, even
    // if the user has resized it meanwhile.
    QSize const old = from.isNull() || from == QSizeF(0, 0) ? kDefaultImageSize : from.toSize();
    if (old == to.toSize())
        return;
    setContentSizeKeepingTop(to.toSize());
}

// Moves the right and bottom edges: a window at (100, 100) going from 320 by 240 to 640 by 480
// stays at (100, 100).
void PrlWebcamWindowController::setContentSizeKeepingTop(QSize const& size)
{
    QWidget* const window = this->window();
    window->setGeometry(QRect(window->geometry().topLeft(), size));
}

// ---- the window

void PrlWebcamWindowController::showDockImageWhenMinimised()
{
    if (window()->isMinimized())
        window()->setWindowIcon(QIcon(QPixmap::fromImage(m_videoView->dockImage())));
}

void PrlWebcamWindowController::windowWillMiniaturize()
{
    window()->setWindowIcon(QIcon(QPixmap::fromImage(m_videoView->dockImage())));
}

// An empty icon takes the picture away, and Qt falls back to the application's icon.
void PrlWebcamWindowController::windowDidDeminiaturize() { window()->setWindowIcon(QIcon()); }

// Gives up the stream first, in the same way as viewStreamEndedWithError, then the registry's
// session. The pointer passed still has an owner in m_session, which lasts until the controller is
// destroyed.
void PrlWebcamWindowController::windowWillClose()
{
    if (std::shared_ptr<PrlWebcamViewStream> const stream = std::exchange(m_myWebcamViewStream, nullptr))
        stream->removeViewerDelegate(this);
    PrlWebcamSessionController::sharedController().removeSession(m_session.get());
    // Deferred to the event loop, because the controller's own close is still running at this
    // point.
    deleteLater();
}
