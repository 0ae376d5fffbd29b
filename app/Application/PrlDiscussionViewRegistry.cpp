/*
 * Turns a bare QObject into a discussion and passes view requests on to the window registry. All
 * but the title update go through viewOf, whose flag decides whether a missing view is made:
 * commands and the two window questions make one, while the history check and chatView take what
 * is there. An object that is no discussion ends as a no-op, false, nullopt or null.
 */
#include "app/Application/PrlDiscussionViewRegistry.h"

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"

PrlDiscussionView* PrlDiscussionViewRegistry::viewOf(QObject* discussion, bool make)
{
    auto* const model = qobject_cast<PrlDiscussion*>(discussion);
    // shared_from_this needs the discussion to be owned by a shared_ptr already.
    return model ? m_windows.viewForDiscussion(model->shared_from_this(), make) : nullptr;
}

void PrlDiscussionViewRegistry::bringToFront(QObject* discussion)
{
    if (PrlDiscussionView* const view = viewOf(discussion, true))
        view->bringToFront();
}

bool PrlDiscussionViewRegistry::hasWindowController(QObject* discussion)
{
    PrlDiscussionView* const view = viewOf(discussion, true);
    return view && view->windowController();
}

bool PrlDiscussionViewRegistry::isInMainWindow(QObject* discussion)
{
    PrlDiscussionView* const view = viewOf(discussion, true);
    return view && view->windowController() && view->windowController()->isKeyAndMain();
}

void PrlDiscussionViewRegistry::updateWindowTitle(QObject* discussion)
{
    if (auto* const model = qobject_cast<PrlDiscussion*>(discussion))
        m_windows.updateWindowTitleForDiscussion(*model);
}

void PrlDiscussionViewRegistry::setTextInputString(QObject* discussion, QString const& text)
{
    if (PrlDiscussionView* const view = viewOf(discussion, true))
        view->setTextInputString(text);
}

void PrlDiscussionViewRegistry::promptForFileTransfer(QObject* discussion)
{
    if (PrlDiscussionView* const view = viewOf(discussion, true))
        view->promptForFileTransfer();
}

std::optional<bool> PrlDiscussionViewRegistry::shouldUpdateMessageHistory(QObject* discussion)
{
    PrlDiscussionView* const view = viewOf(discussion, false);
    if (!view)
        return std::nullopt;
    PrlDiscussionViewWindow* const window = view->windowController();
    // False means the view is the current one in the key main window; a view in a background tab,
    // or without a window, gives true.
    return !(window && window->isKeyAndMain() && window->currentDiscussionView() == view);
}

appframe::Responder* PrlDiscussionViewRegistry::chatView(QObject* chat)
{
    return qobject_cast<PrlChat*>(chat) ? viewOf(chat, false) : nullptr;
}
