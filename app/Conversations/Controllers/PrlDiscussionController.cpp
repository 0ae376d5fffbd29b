/*
 * Keeps a list of discussions, unique by address, behind an accessor that returns the installed
 * registry or else a default made on first use.
 */
#include "app/Conversations/Controllers/PrlDiscussionController.h"

#include <algorithm>

namespace {

PrlDiscussionController*& installedController()
{
    static PrlDiscussionController* installed = nullptr;
    return installed;
}

} // namespace

PrlDiscussionController& PrlDiscussionController::sharedController()
{
    if (PrlDiscussionController* const installed = installedController())
        return *installed;
    static PrlDiscussionController* const shared = new PrlDiscussionController;  // lives until exit
    return *shared;
}

// Ownership stays with the caller, who passes null before destroying the controller;
// sharedController then falls back to the default.
void PrlDiscussionController::setShared(PrlDiscussionController* controller)
{
    installedController() = controller;
}

void PrlDiscussionController::addDiscussion(PrlDiscussionPtr const& discussion)
{
    if (discussion && !containsDiscussion(discussion.get()))
        m_discussions.append(discussion);
}

void PrlDiscussionController::removeDiscussion(PrlDiscussion const* discussion)
{
    // The last reference may go with it: the list lets go only after the removal.
    QList<PrlDiscussionPtr> const held = m_discussions;
    // The copy shares the list's storage, so a removal detaches the member and the old elements
    // live on in the copy until return.
    m_discussions.removeIf([discussion](PrlDiscussionPtr const& entry) { return entry.get() == discussion; });
}

bool PrlDiscussionController::containsDiscussion(PrlDiscussion const* discussion) const
{
    // Compares addresses without dereferencing; null gives false, since addDiscussion admits none.
    return std::ranges::any_of(m_discussions, [discussion](PrlDiscussionPtr const& entry) { return entry.get() == discussion; });
}
