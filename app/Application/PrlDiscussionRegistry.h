#pragma once
// The program's discussion windows: the window registry serves the model's window hooks and the
// views as the callbacks reach them, and finds the window of a discussion for its notifiers, with
// the main controller's badge of unread messages; and the windows that the session's start and
// end tidy, webcam windows among them (call and web-form windows join when they exist). Installed from construction
// until destroyed; the registry is not owned.

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Application/PrlMainController.h"
#include "app/Conversations/Windows/PrlDiscussionWindowsController.h"

class PrlDiscussionRegistry : public PrlDiscussionWindows, public PrlSessionWindows {
public:
    // With the main controller's badge of unread messages and its File and Window menus.
    PrlDiscussionRegistry(PrlDiscussionWindowsController& windows, PrlDockIconBadge* messagesBadge,
                          appframe::Menu* fileMenu = nullptr, appframe::Menu* windowMenu = nullptr);
    ~PrlDiscussionRegistry() override;
    PrlDiscussionRegistry(PrlDiscussionRegistry const&) = delete;
    PrlDiscussionRegistry& operator=(PrlDiscussionRegistry const&) = delete;

    // The window that shows the discussion; null when it has no view or the view no window.
    QWidget* windowForDiscussion(QObject* discussion) override;
    void cleanUpOrphanedWindows(QList<PrlUserPtr> const& ownedIdentities) override;
    void cleanUpWindowsForLogoff() override;

private:
    static void closeWebcamWindows();

    PrlDiscussionWindowsController& m_windows;
};
