/*
 * Publishes the shared call controllers through the program's service pointers on construction and
 * withdraws them on destruction. In between, it closes call windows whose own user is no longer
 * owned.
 */
#include "app/MediaCalls/PrlMediaCallServices.h"

#include "app/MediaCalls/PrlAudioDevicesController.h"
#include "app/MediaCalls/PrlMediaConversationController.h"
#include "app/MediaCalls/PrliTunesVolumeController.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"
#include "app/MediaCalls/Windows/PrlMediaConversationWindowController.h"
#include "app/MediaCalls/Windows/PrlMediaWindowsController.h"

#include <algorithm>

PrlMediaCallServices::PrlMediaCallServices(PrlDiscussionWindowsController& discussionWindows)
{
    PrlMediaWindowsController& docking = PrlMediaWindowsController::defaultWindowsController();
    // Set before the docking controller is published, so whoever reaches it through
    // PrlMediaWindows finds the discussion windows in place.
    docking.setDiscussionWindows(&discussionWindows);
    PrlMediaWindows::setShared(&docking);
    PrlCalls::setShared(&PrlMediaConversationController::sharedController());
    PrlAudioDevices::setShared(&PrlAudioDevicesController::sharedController());
    PrliTunesVolumeController::sharedController();
}

PrlMediaCallServices::~PrlMediaCallServices()
{
    PrliTunesVolumeController::dispose();
    // Withdrawn only if still the installed one, and before dispose(): afterwards the pointer
    // would dangle, and sharedController() would build a new controller.
    if (PrlAudioDevices::shared() == &PrlAudioDevicesController::sharedController())
        PrlAudioDevices::setShared(nullptr);
    PrlAudioDevicesController::dispose();
    if (PrlCalls::shared() == &PrlMediaConversationController::sharedController())
        PrlCalls::setShared(nullptr);
    PrlMediaWindowsController& docking = PrlMediaWindowsController::defaultWindowsController();
    if (PrlMediaWindows::shared() == &docking)
        PrlMediaWindows::setShared(nullptr);
    // The docking controller is not disposed of here, so it must not keep this borrowed pointer.
    docking.setDiscussionWindows(nullptr);
}

void PrlMediaCallServices::cleanUpOrphanedWindows(QList<PrlUserPtr> const& ownedIdentities)
{
    // A view without an own user counts as not owned; an empty identity list thus closes every
    // window that has views.
    auto const owned = [&](PrlUserPtr const& self) {
        return self && std::ranges::any_of(ownedIdentities, [&](PrlUserPtr const& own) { return own && own->isEqual(*self); });
    };
    std::vector<PrlMediaConversationWindowController*> const windows = PrlMediaWindowsController::defaultWindowsController().mediaWindows();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        QList<PrlMediaConversationView*> const views = (*window)->mediaViews();
        // One view not owned is enough: with only A owned, a window with views of A and B closes,
        // while one without views stays.
        if (std::any_of(views.rbegin(), views.rend(), [&](PrlMediaConversationView* view) { return !owned(view->selfUser()); }))
            (*window)->closeWithoutAsking();
    }
}
