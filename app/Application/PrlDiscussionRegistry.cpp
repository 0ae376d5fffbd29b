#include "app/Application/PrlDiscussionRegistry.h"

#include "app/Conversations/Views/PrlDiscussionView.h"

PrlDiscussionRegistry::PrlDiscussionRegistry(PrlDiscussionWindowsController& windows, PrlDockIconBadge* messagesBadge)
    : m_windows(windows)
{
    m_windows.setMessagesBadge(messagesBadge);
    PrlDiscussionWindowHooks::setShared(&m_windows);
    PrlDiscussionWindows::setShared(this);
}

PrlDiscussionRegistry::~PrlDiscussionRegistry()
{
    if (PrlDiscussionWindows::shared() == this)
        PrlDiscussionWindows::setShared(nullptr);
    if (PrlDiscussionWindowHooks::shared() == &m_windows)
        PrlDiscussionWindowHooks::setShared(nullptr);
}

QWidget* PrlDiscussionRegistry::windowForDiscussion(QObject* object)
{
    auto* const discussion = qobject_cast<PrlDiscussion*>(object);
    PrlDiscussionView* const view = discussion ? m_windows.viewForDiscussion(discussion->shared_from_this(), false) : nullptr;
    return view && view->windowController() ? view->windowController()->window() : nullptr;
}
