#pragma once
// The call side as the program installs it for a run: the call registry as the service bridge's
// calls, the docking controller beside the discussion windows, the audio devices controller, and
// the music paused during calls. As the session's windows, it closes the call windows whose own
// identity the account no longer owns. Installed from construction until destroyed.

#include "app/Application/PrlMainController.h"

class PrlDiscussionWindowsController;

class PrlMediaCallServices : public PrlSessionWindows {
public:
    explicit PrlMediaCallServices(PrlDiscussionWindowsController& discussionWindows);
    ~PrlMediaCallServices() override;
    PrlMediaCallServices(PrlMediaCallServices const&) = delete;
    PrlMediaCallServices& operator=(PrlMediaCallServices const&) = delete;

    // Every call window with a view whose own user is not among the identities, last to first.
    void cleanUpOrphanedWindows(QList<PrlUserPtr> const& ownedIdentities) override;
    void cleanUpWindowsForLogoff() override {}
};
