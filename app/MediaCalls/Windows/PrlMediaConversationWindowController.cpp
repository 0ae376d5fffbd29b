/*
 * Ties a call window to the call views shown in it and to the docking controller. An event filter
 * on the window passes typed keys to keyDown, and moves, minimising and restoring to the docking,
 * while the two delegate roles bring close requests and drags here. Closing runs in two steps:
 * windowShouldClose asks the views, then windowWillClose lets them drop their calls and takes the
 * controller off the docking. The view list holds plain pointers; the views belong to the shared
 * PrlMediaViewController, and the destructor has them destroyed there.
 */
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"

#include "app/MediaCalls/Helpers/PrlPhoneNumberHelpers.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaViewController.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"
#include "platform/appframe/Bundle.h"

#include <QKeyEvent>

class PrlMediaConversationWindowController::WindowEvents final : public QObject {
public:
    explicit WindowEvents(PrlMediaConversationWindowController& owner) : m_owner(owner) { owner.window()->installEventFilter(this); }

private:
    bool eventFilter(QObject*, QEvent* event) override
    {
        QWidget* const window = m_owner.window();
        switch (event->type()) {
        case QEvent::KeyPress:
            return m_owner.keyDown(static_cast<QKeyEvent const&>(*event));
        case QEvent::Move:
            m_owner.m_docking.processWindowMove(window);
            break;
        case QEvent::WindowStateChange:
            // The event comes after the state has changed, so isMinimized tells the new state; a
            // window restored from minimised is handled as moved.
            if (window->isMinimized())
                m_owner.m_docking.processWindowMiniaturize(window);
            else
                m_owner.m_docking.processWindowMove(window);
            break;
        default:
            break;
        }
        return false;
    }

    PrlMediaConversationWindowController& m_owner;
};

bool PrlMediaConversationWindowController::isDialCharacter(QChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '#';
}

PrlMediaConversationWindowController::PrlMediaConversationWindowController(PrlMediaWindowsController& docking)
    : appframe::WindowController(new PrlMediaWindow), m_docking(docking)
{
    setDelegate(this);
    mediaWindow()->setDelegate(this);
    m_events = std::make_unique<WindowEvents>(*this);
}

PrlMediaConversationWindowController::~PrlMediaConversationWindowController()
{
    // The delegate roles and the filter go first, so nothing the window does while the views are
    // destroyed calls back into a half-destroyed controller.
    setDelegate(nullptr);
    m_events.reset();
    if (window())
        mediaWindow()->setDelegate(nullptr);
    // The list is emptied before the loop, so a removeMediaView during a view's destruction cannot
    // disturb the iteration.
    for (PrlMediaConversationView* view : std::exchange(m_mediaViews, {}))
        PrlMediaViewController::sharedController().removeCallView(*view);
    m_currentView = nullptr;
}

void PrlMediaConversationWindowController::addMediaView(PrlMediaConversationView& view)
{
    PrlMediaWindow* const window = mediaWindow();
    if (m_mediaViews.contains(&view))
        return;
    m_mediaViews.append(&view);
    view.setWindowController(this);
    window->setContentView(view.view);
    m_currentView = &view;
}

void PrlMediaConversationWindowController::bringMediaViewToFront(PrlMediaConversationView& view)
{
    QString title;
    if (PrlUserPtr const user = view.user())
        // A phone number the user has given no name reads in its display form.
        title = user->identity() && user->identity()->isPhoneNumber() && user->displayName() == user->userID()
                    ? PrlPhoneNumberHelpers::displayForm(user->userID())
                    : user->displayName();
    else if (view.call())
        if (PrlIdentityPtr const caller = prlIdentity(view.call()->remoteCallerID()))
            title = caller->userID();
    // Also reached with a user whose name is empty: the caller's ID is tried only for a view
    // without a user.
    if (title.isEmpty())
        title = appframe::Bundle::main().localizedString(QStringLiteral("Unknown Caller"), {});
    window()->setWindowTitle(title);
    showWindow();
}

bool PrlMediaConversationWindowController::keyDown(QKeyEvent const& event)
{
    QString const text = event.text();
    // Keys without text, such as the arrows, fail this test, as does a key typed while no view is
    // current.
    if (!m_currentView || !std::any_of(text.begin(), text.end(), isDialCharacter))
        return false;
    m_currentView->performKeyDialed(event);
    return true;
}

void PrlMediaConversationWindowController::closeWithoutAsking()
{
    m_closingWithoutAsking = true;
    close();
}

bool PrlMediaConversationWindowController::windowShouldClose(QWidget*)
{
    if (m_closingWithoutAsking)
        return true;
    // The first view that refuses ends the round; the views after it are not asked.
    for (PrlMediaConversationView* view : m_mediaViews)
        if (!view->windowShouldClose())
            return false;
    return true;
}

void PrlMediaConversationWindowController::windowWillClose(QWidget*)
{
    // The views let their calls go before anything of the window does.
    for (PrlMediaConversationView* view : m_mediaViews)
        view->windowWillClose();
    // Last, so nothing here touches the controller once the docking has dropped it.
    m_docking.removeWindowController(*this);
}

void PrlMediaConversationWindowController::windowDragged()
{
    m_docking.processWindowDragged(*this);
}

