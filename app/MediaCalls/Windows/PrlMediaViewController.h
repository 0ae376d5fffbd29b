#pragma once
// The call views of the program: the view of a call is the one that shows it, else the one of
// its participant whose call is over (which takes the new call in place of the old), else a new
// one. The registry
// holds the views; a call window's going takes its views out.

#include "app/Users/PrlUser.h"
#include "mediakit/OrvMediaCall.h"

#include <QList>

#include <memory>
#include <vector>

class PrlMediaConversationView;

class PrlMediaViewController {
public:
    static PrlMediaViewController& sharedController();

    // The view of the call, made when needed for the user of the call's remote party.
    PrlMediaConversationView& viewForCall(OrvMediaCallPtr const& call);
    // Null only without create.
    PrlMediaConversationView* viewForCall(OrvMediaCallPtr const& call, PrlUserPtr const& user, bool create);
    void addCallView(std::unique_ptr<PrlMediaConversationView> view);
    // Destroys the view.
    void removeCallView(PrlMediaConversationView& view);
    QList<PrlMediaConversationView*> callViews() const;

private:
    std::vector<std::unique_ptr<PrlMediaConversationView>> m_mediaViews;
};
