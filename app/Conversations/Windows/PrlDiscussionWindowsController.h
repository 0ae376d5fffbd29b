#pragma once
// The bookkeeping of the discussion views and windows. The view registry makes one view per
// open discussion (a conversation view for a conversation, the base view for every other kind)
// and owns it; dropping a view ends its discussion unless the view is only moving. The window
// registry owns the windows, places a new view by the messaging mode (a tab of the first window
// when messaging is tabbed, else a window of its own), and gathers or splits the tabs when the
// mode changes. It also serves the model's window hooks.

#include <QObject>

#include <memory>
#include <vector>

#include "app/Conversations/Model/PrlDiscussionServices.h"
#include "app/Conversations/Windows/PrlDiscussionWindowController.h"

class PrlDiscussionWindowsController : public QObject, public PrlDiscussionWindowHooks {
    Q_OBJECT
public:
    static inline QString const kTabbedMessagingModeChanged = QStringLiteral("PrlP_MessagingModeChanged");

    PrlDiscussionWindowsController();
    ~PrlDiscussionWindowsController() override;

    // ---- views
    PrlDiscussionView* viewForDiscussion(PrlDiscussionPtr const& discussion, bool createIfNecessary = true);
    // Unbinds the view and, unless it is moving, ends its discussion; the view is freed.
    void removeDiscussionView(PrlDiscussionView& view);
    std::size_t viewCount() const { return m_views.size(); }

    // ---- windows
    std::vector<PrlDiscussionWindowController*> discussionWindows() const;
    PrlDiscussionWindowController* defaultWindowController();
    // A new window at the end of the list.
    PrlDiscussionWindowController& newWindowController();
    // Puts a view that is in no window into its window by the mode; the window is shown.
    PrlDiscussionWindowController* discussionWindowForDiscussionView(PrlDiscussionView& view);
    void removeWindowController(PrlDiscussionWindowController& window);
    bool isTabbed() const;
    void updateForMessagingMode(bool tabbed);
    // Sign-out: the chat room is parted, every conference's participants leave and its room is
    // left; the windows stay open.
    void onLogoffStarted();

    // ---- the model's hooks
    void showDeclineWindowForDiscussion(PrlDiscussion& discussion) override;
    void showDiscussion(PrlDiscussion& discussion) override;
    void updateWindowTitleForDiscussion(PrlDiscussion& discussion) override;
    PrlDockIconBadge* messagesBadge() override { return m_badge; }
    void setMessagesBadge(PrlDockIconBadge* badge) { m_badge = badge; }
    PrlConferenceInviteWindow* defaultInviteController() override { return nullptr; }
    std::unique_ptr<PrlConferenceInviteWindow> createInviteController() override { return nullptr; }

private:
    PrlDiscussionWindowController* windowOf(PrlDiscussion& discussion) const;

    std::vector<std::unique_ptr<PrlDiscussionView>> m_views;
    std::vector<std::unique_ptr<PrlDiscussionWindowController>> m_windows;
    // Windows closed while one of their own calls ran are freed later.
    std::vector<std::unique_ptr<PrlDiscussionWindowController>> m_closed;
    PrlDockIconBadge* m_badge = nullptr;
};
