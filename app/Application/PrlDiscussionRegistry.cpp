/*
 * Installs one window controller behind the shared hooks that the rest of the program looks
 * windows up through, and tidies windows as accounts come and go. Logoff leaves discussion windows
 * open but turns their text entry off; the later clean-up drops the views whose identity is no
 * longer owned and turns text entry on again.
 */
#include "app/Application/PrlDiscussionRegistry.h"

#include "app/Conversations/Views/PrlDiscussionView.h"
#include "app/Webcam/PrlWebcamSession.h"

PrlDiscussionRegistry::PrlDiscussionRegistry(PrlDiscussionWindowsController& windows, PrlDockIconBadge* messagesBadge,
                                             appframe::Menu* fileMenu, appframe::Menu* windowMenu)
    : m_windows(windows)
{
    m_windows.setMessagesBadge(messagesBadge);
    m_windows.attachMenus(fileMenu, windowMenu);
    PrlDiscussionWindowHooks::setShared(&m_windows);
    PrlDiscussionViews::setShared(&m_windows);
    PrlDiscussionWindows::setShared(this);
}

PrlDiscussionRegistry::~PrlDiscussionRegistry()
{
    // Each slot is cleared only while it still holds what this object put there, so a replacement
    // installed meanwhile stays in place.
    if (PrlDiscussionWindows::shared() == this)
        PrlDiscussionWindows::setShared(nullptr);
    if (PrlDiscussionWindowHooks::shared() == &m_windows)
        PrlDiscussionWindowHooks::setShared(nullptr);
    if (PrlDiscussionViews::shared() == &m_windows)
        PrlDiscussionViews::setShared(nullptr);
}

QWidget* PrlDiscussionRegistry::windowForDiscussion(QObject* object)
{
    auto* const discussion = qobject_cast<PrlDiscussion*>(object);
    PrlDiscussionView* const view = discussion ? m_windows.viewForDiscussion(discussion->shared_from_this(), false) : nullptr;
    return view && view->windowController() ? view->windowController()->window() : nullptr;
}

void PrlDiscussionRegistry::cleanUpOrphanedWindows(QList<PrlUserPtr> const& ownedIdentities)
{
    // Identities match by isEqual, not by pointer, so another object for the same user counts as
    // owned. A discussion with a null identity is never owned, and an empty list leaves none
    // owned.
    auto const owned = [&](PrlUserPtr const& identity) {
        return identity && std::ranges::any_of(ownedIdentities, [&](PrlUserPtr const& own) { return own && own->isEqual(*identity); });
    };
    std::vector<PrlDiscussionWindowController*> const windows = m_windows.discussionWindows();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        // Iterates over a copy, since removeDiscussionView may change the window's own list. Views
        // without a discussion are kept.
        QList<PrlDiscussionView*> const views = (*window)->discussionViews();
        for (auto view = views.rbegin(); view != views.rend(); ++view)
            if (PrlDiscussion* const discussion = (*view)->discussionModel(); discussion && !owned(discussion->identity()))
                (*window)->removeDiscussionView(**view);
        (*window)->setShowTextEntry(true);  // a window left empty is freed only later
    }
    closeWebcamWindows();
}

void PrlDiscussionRegistry::closeWebcamWindows()
{
    // The copied shared pointers keep each session alive while its window closes.
    QList<std::shared_ptr<PrlWebcamSession>> const sessions = PrlWebcamSessionController::sharedController().sessions();
    for (auto session = sessions.rbegin(); session != sessions.rend(); ++session)
        if (PrlWebcamWindowController* const window = (*session)->primaryWindowController())
            window->close();
}

void PrlDiscussionRegistry::cleanUpWindowsForLogoff()
{
    for (PrlDiscussionWindowController* window : m_windows.discussionWindows())
        window->setShowTextEntry(false);
}
