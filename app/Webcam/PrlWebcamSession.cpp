/*
 * Keeps one webcam session for each pair of own identity and contact, and lets the rest of the
 * program reach it as a plain QObject. The registry finds or makes the session and holds it by
 * shared pointer until removeSession(). A session makes its window on request and sends the answer
 * to an invitation through the shared engine's bridge before telling the window. Its steps that
 * concern the window are skipped while there is none, so createWebcamWindowController() has to
 * come first where the window matters.
 */
#include "app/Webcam/PrlWebcamSession.h"

#include "app/Network/PrlService.h"
#include "app/Users/PrlAppUser.h"
#include "app/Webcam/PrlWebcamManager.h"
#include "app/Webcam/PrlWebcamWindowController.h"

#include <QTimer>

namespace {

// Two null users count as the same, a null and a real one do not; real users are compared by
// isEqual().
bool same(PrlUserPtr const& a, PrlUserPtr const& b) { return a && b ? a->isEqual(*b) : a == b; }

} // namespace

// ---- the session's notifiers

PrlWebcamSessionNotifierManager::PrlWebcamSessionNotifierManager(PrlWebcamSession& session)
    : PrlConversationNotifierManager(&session), m_webcamSession(session)
{
}

QWidget* PrlWebcamSessionNotifierManager::sheetWindow() const
{
    PrlWebcamWindowController* const controller = m_webcamSession.primaryWindowController();
    return controller ? controller->window() : nullptr;
}

// ---- a session

std::shared_ptr<PrlWebcamSession> PrlWebcamSession::sessionAs(PrlUserPtr const& identity, PrlUserPtr const& user)
{
    // Sessions must be owned by a shared pointer from the start, because shared_from_this() throws
    // on an object that has no such owner.
    return std::make_shared<PrlWebcamSession>(identity, user);
}

PrlWebcamSession::PrlWebcamSession(PrlUserPtr identity, PrlUserPtr user)
    : m_targetUser(std::move(user)), m_identity(std::move(identity)), m_notifiers(*this)
{
}

PrlWebcamSession::~PrlWebcamSession() = default;

bool PrlWebcamSession::isBetween(PrlUserPtr const& identity, PrlUserPtr const& user) const
{
    return same(identity, m_identity) && same(user, m_targetUser);
}

PrlWebcamWindowController* PrlWebcamSession::createWebcamWindowController()
{
    // A second call returns the existing window. During setSession() the member is still unset, so
    // primaryWindowController() answers null until the assignment below.
    if (!m_primaryWindowController) {
        auto* const controller = new PrlWebcamWindowController;
        controller->setSession(shared_from_this());
        m_primaryWindowController = controller;
    }
    return m_primaryWindowController;
}

void PrlWebcamSession::addWebcamInvitation()
{
    if (!m_primaryWindowController)
        return;
    m_primaryWindowController->onSentWebcamInvite(m_targetUser);
    m_primaryWindowController->claimInputFocus();
}

void PrlWebcamSession::answerInvitation(bool accept)
{
    // Through the service that the engine watches the contact through.
    if (PrlService* const bridge = PrlWebcamManager::sharedManager().bridge())
        bridge->sendWebcamInvitationResponse(accept, m_targetUser, m_identity);
}

void PrlWebcamSession::acceptWebcamInvitation()
{
    // The answer goes out before the window starts to view the contact, and it goes out even when
    // there is no window.
    answerInvitation(true);
    if (!m_primaryWindowController)
        return;
    m_primaryWindowController->viewWebcamOfPeer();
    m_primaryWindowController->onWebcamInviteAccepted();
}

void PrlWebcamSession::declineWebcamInvitation()
{
    // The window's closing drops the session from the registry while this call runs.
    std::shared_ptr<PrlWebcamSession> const self = shared_from_this();
    // The empty timer call holds a second reference until the event loop runs again. The session
    // thus outlives this function too, for callers further up that have only a raw pointer.
    QTimer::singleShot(0, [self] {});
    answerInvitation(false);
    if (m_primaryWindowController)
        m_primaryWindowController->onWebcamInviteDeclined();
}

// ---- the registry

PrlWebcamSessionController& PrlWebcamSessionController::sharedController()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static PrlWebcamSessionController* const controller = new PrlWebcamSessionController;
    return *controller;
}

void PrlWebcamSessionController::install() { PrlWebcams::setShared(&sharedController()); }

std::shared_ptr<PrlWebcamSession> PrlWebcamSessionController::getSessionAs(PrlUserPtr identity, PrlUserPtr const& user)
{
    // A null identity stands for the current user, so asking with null and asking with that user
    // find the same session.
    if (!identity)
        identity = PrlAppUser::currentAppUser().currentUser();
    for (std::shared_ptr<PrlWebcamSession> const& session : std::as_const(m_sessionsTable))
        if (session->isBetween(identity, user))
            return session;
    // Reached only when no listed session matches, which keeps the table at one session for each
    // pair.
    std::shared_ptr<PrlWebcamSession> const session = PrlWebcamSession::sessionAs(identity, user);
    m_sessionsTable.append(session);
    return session;
}

// Matched by address, so a session that is not listed changes nothing. If the table held the last
// reference, the session is destroyed here.
void PrlWebcamSessionController::removeSession(PrlWebcamSession const* session)
{
    m_sessionsTable.removeIf([&](std::shared_ptr<PrlWebcamSession> const& listed) { return listed.get() == session; });
}

QObject* PrlWebcamSessionController::sessionAs(PrlUserPtr const& own, PrlUserPtr const& user)
{
    // The raw pointer stays valid because the table keeps its own reference; it must not be used
    // after removeSession() has let the session go.
    return user ? getSessionAs(own, user).get() : nullptr;
}

PrlUserPtr PrlWebcamSessionController::targetUser(QObject* session)
{
    // The cast gives null for a null pointer and for an object of another class, so here and in
    // the methods below a foreign object yields an empty answer or no action.
    auto const* const webcam = qobject_cast<PrlWebcamSession*>(session);
    return webcam ? webcam->targetUser() : nullptr;
}

bool PrlWebcamSessionController::hasPrimaryWindow(QObject* session)
{
    auto const* const webcam = qobject_cast<PrlWebcamSession*>(session);
    return webcam && webcam->primaryWindowController();
}

void PrlWebcamSessionController::createWebcamWindowController(QObject* session)
{
    if (auto* const webcam = qobject_cast<PrlWebcamSession*>(session))
        webcam->createWebcamWindowController();
}

bool PrlWebcamSessionController::primaryWindowIsMain(QObject* session)
{
    auto const* const webcam = qobject_cast<PrlWebcamSession*>(session);
    PrlWebcamWindowController* const controller = webcam ? webcam->primaryWindowController() : nullptr;
    // Without a session, a controller or a window the answer is false.
    return controller && controller->window() && controller->window()->isActiveWindow();
}

void PrlWebcamSessionController::addWebcamInvitation(QObject* session)
{
    if (auto* const webcam = qobject_cast<PrlWebcamSession*>(session))
        webcam->addWebcamInvitation();
}

void PrlWebcamSessionController::onInviteResponse(bool accepted, PrlUserPtr const& user, PrlUserPtr const& own)
{
    // No session is looked up for this: the shared engine gets the response directly.
    PrlWebcamManager::sharedManager().onInviteResponse(accepted, user, own);
}
