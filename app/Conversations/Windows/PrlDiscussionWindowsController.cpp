#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"

#include <QMainWindow>

#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Conversations/Controllers/PrlConferenceController.h"
#include "app/Conversations/Controllers/PrlDiscussionController.h"
#include "app/Conversations/Model/PrlChat.h"
#include "app/Network/PrlNetworkStatusHelper.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/Conversations/Views/PrlConversationView.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/NotificationCenter.h"

PrlDiscussionWindowsController::PrlDiscussionWindowsController()
{
    appframe::NotificationCenter::defaultCenter().addObserver(this, kTabbedMessagingModeChanged, {}, [this](appframe::Notification const& note) {
        updateForMessagingMode(note.userInfo.value(QStringLiteral("tabbedMessaging")).toBool());
    });
    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlNetworkLogoffStarted, {}, [this](auto const&) { onLogoffStarted(); });
}

void PrlDiscussionWindowsController::onLogoffStarted()
{
    PrlChatController& chats = PrlChatController::sharedController();
    if (PrlChatPtr const joined = chats.joinedChatRoom())
        chats.partChatRoom(joined.get());
    for (PrlConferencePtr const& conference : PrlConferenceController::sharedController().conferences()) {
        if (conference->isChat())
            continue;
        for (PrlUserPtr const& participant : conference->participants())
            conference->userLeft(participant);
        if (conference->identity() && conference->targetRoomIdentity())
            PrlDiscussionRequests::shared().leaveConferenceRoom(conference->targetRoomIdentity(), conference->identity());
    }
}

PrlDiscussionWindowsController::~PrlDiscussionWindowsController()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    m_windows.clear();
    m_closed.clear();
    m_views.clear();
}

// ---- views

PrlDiscussionView* PrlDiscussionWindowsController::viewForDiscussion(PrlDiscussionPtr const& discussion, bool createIfNecessary)
{
    if (!discussion)
        return nullptr;
    for (auto const& view : m_views)
        if (view->discussionModel() == discussion.get())
            return view.get();
    if (!createIfNecessary)
        return nullptr;
    // Conferences and chats get the base view until theirs exist.
    std::unique_ptr<PrlDiscussionView> made;
    if (auto conversation = std::dynamic_pointer_cast<PrlConversation>(discussion); conversation && typeid(*discussion) == typeid(PrlConversation))
        made = std::make_unique<PrlConversationView>(std::move(conversation));
    else
        made = std::make_unique<PrlDiscussionView>(discussion);
    PrlDiscussionView& view = *made;
    m_views.push_back(std::move(made));
    view.onIgnoreListChange();
    discussionWindowForDiscussionView(view);
    return &view;
}

void PrlDiscussionWindowsController::removeDiscussionView(PrlDiscussionView& view)
{
    auto const found = std::ranges::find_if(m_views, [&view](auto const& held) { return held.get() == &view; });
    if (found == m_views.end())
        return;
    std::unique_ptr<PrlDiscussionView> dropped = std::move(*found);
    m_views.erase(found);
    PrlDiscussionPtr const discussion = dropped->discussionPtr();
    dropped->unbind();
    if (dropped->readyToDispose() && discussion) {
        discussion->willRemoveDiscussionFromController();
        PrlDiscussionController::sharedController().removeDiscussion(discussion.get());
    }
}

// ---- windows

std::vector<PrlDiscussionWindowController*> PrlDiscussionWindowsController::discussionWindows() const
{
    std::vector<PrlDiscussionWindowController*> windows;
    for (auto const& window : m_windows)
        windows.push_back(window.get());
    return windows;
}

PrlDiscussionWindowController* PrlDiscussionWindowsController::defaultWindowController()
{
    if (m_windows.empty())
        m_windows.push_back(std::make_unique<PrlDiscussionWindowController>(*this));
    return m_windows.front().get();
}

PrlDiscussionWindowController& PrlDiscussionWindowsController::newWindowController()
{
    m_windows.push_back(std::make_unique<PrlDiscussionWindowController>(*this));
    return *m_windows.back();
}

bool PrlDiscussionWindowsController::isTabbed() const
{
    return PrlDiscussionViewServices::current().preferences().enabledTabbedMessaging();
}

PrlDiscussionWindowController* PrlDiscussionWindowsController::discussionWindowForDiscussionView(PrlDiscussionView& view)
{
    PrlDiscussionWindowController* window = nullptr;
    if (isTabbed()) {
        window = defaultWindowController();
    } else {
        window = &newWindowController();
    }
    window->addDiscussionView(view);
    if (!window->currentDiscussionView())
        window->bringDiscussionViewToFront(view);
    window->window()->show();
    return window;
}

void PrlDiscussionWindowsController::removeWindowController(PrlDiscussionWindowController& window)
{
    auto const found = std::ranges::find_if(m_windows, [&window](auto const& held) { return held.get() == &window; });
    if (found == m_windows.end())
        return;
    // The window may be inside one of its own calls: it is freed once the closed list is next
    // cleared, after the calls have returned.
    m_closed.push_back(std::move(*found));
    m_windows.erase(found);
    QMetaObject::invokeMethod(this, [this] { m_closed.clear(); }, Qt::QueuedConnection);
}

void PrlDiscussionWindowsController::updateForMessagingMode(bool tabbed)
{
    // Walk a copy: windows close and views move meanwhile.
    for (PrlDiscussionWindowController* window : discussionWindows()) {
        for (PrlDiscussionView* view : window->discussionViews()) {
            if (tabbed && window == m_windows.front().get())
                continue;
            view->setReadyToDispose(false);
            window->removeDiscussionView(*view, false);
            view->setReadyToDispose(true);
            PrlDiscussionWindowController* const target = tabbed ? defaultWindowController() : nullptr;
            if (target) {
                target->addDiscussionView(*view);
            } else {
                newWindowController().bringDiscussionViewToFront(*view);
            }
        }
        if (!tabbed && window->discussionViews().isEmpty())
            removeWindowController(*window);
        window->updateTabBarVisibility();
    }
    for (PrlDiscussionWindowController* window : discussionWindows()) {
        window->updateTabBarVisibility();
        window->updateWindowTitle();
    }
}

// ---- the model's hooks

PrlDiscussionWindowController* PrlDiscussionWindowsController::windowOf(PrlDiscussion& discussion) const
{
    for (auto const& view : m_views)
        if (view->discussionModel() == &discussion)
            return dynamic_cast<PrlDiscussionWindowController*>(view->windowController());
    return nullptr;
}

void PrlDiscussionWindowsController::showDeclineWindowForDiscussion(PrlDiscussion& discussion)
{
    if (PrlDiscussionWindowController* const window = windowOf(discussion))
        window->showDeclineWindowForDiscussion(discussion);
}

void PrlDiscussionWindowsController::showDiscussion(PrlDiscussion& discussion)
{
    if (PrlDiscussionView* const view = viewForDiscussion(discussion.shared_from_this()))
        view->bringToFront();
}

void PrlDiscussionWindowsController::updateWindowTitleForDiscussion(PrlDiscussion& discussion)
{
    if (PrlDiscussionWindowController* const window = windowOf(discussion))
        window->updateWindowTitle();
}
