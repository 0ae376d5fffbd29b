/*
 * Finds or makes the panel for a call and owns the panels until they are removed. Both lookups end
 * in one search, which returns a view already showing the call, hands a finished view of the same
 * person the new call, or makes a view. Callers get plain pointers or references, which
 * removeCallView leaves dangling.
 */
#include "app/MediaCalls/Windows/PrlMediaViewController.h"

#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/Users/PrlUserController.h"

PrlMediaViewController& PrlMediaViewController::sharedController()
{
    // Allocated and never deleted, so panels still held at exit are not destroyed after the
    // application object has gone.
    static PrlMediaViewController* const shared = new PrlMediaViewController;
    return *shared;
}

PrlMediaConversationView& PrlMediaViewController::viewForCall(OrvMediaCallPtr const& call)
{
    PrlIdentityPtr const caller = call ? prlIdentity(call->remoteCallerID()) : nullptr;
    PrlUserPtr const user = caller ? PrlUserController::sharedController().userWithIdentity(caller) : nullptr;
    return *viewForCall(call, user, true);
}

PrlMediaConversationView* PrlMediaViewController::viewForCall(OrvMediaCallPtr const& call, PrlUserPtr const& user, bool create)
{
    for (std::unique_ptr<PrlMediaConversationView> const& view : m_mediaViews) {
        if (view->call() == call)
            return view.get();
        // A call under way keeps its panel: a second call with the same person gets one of its own.
        bool const over = !view->call() || view->call()->status() >= 7;
        // Without a user no view is reused this way. With one, a call at status 6 keeps its panel
        // and one at 7 gives it up.
        if (user && view->user() == user && over) {
            // The old call is read from the view here, before setCall replaces it.
            PrlMediaConversationController::sharedController().removeCall(view->call().get());
            view->setCall(call);
            return view.get();
        }
    }
    // Leaving create off stops only the making of a view; the loop still hands a finished view the
    // new call.
    if (!create)
        return nullptr;
    m_mediaViews.push_back(std::make_unique<PrlMediaConversationView>(call, user));
    return m_mediaViews.back().get();
}

void PrlMediaViewController::addCallView(std::unique_ptr<PrlMediaConversationView> view)
{
    if (view && std::none_of(m_mediaViews.begin(), m_mediaViews.end(), [&view](auto const& held) { return held == view; }))
        m_mediaViews.push_back(std::move(view));
}

void PrlMediaViewController::removeCallView(PrlMediaConversationView& view)
{
    std::erase_if(m_mediaViews, [&view](auto const& held) { return held.get() == &view; });
}

QList<PrlMediaConversationView*> PrlMediaViewController::callViews() const
{
    QList<PrlMediaConversationView*> views;
    for (auto const& view : m_mediaViews)
        views.append(view.get());
    return views;
}
