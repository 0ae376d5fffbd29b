#pragma once
// The call view's shown buttons from left to right, as the call windows' tests read them.

#include <QStringList>

#include <algorithm>

#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Windows/PrlMediaConversationView.h"

namespace call_view_test {

enum class Looks { Shown, Left };

// "title" each, or with Looks::Shown "title:red" for a destructive and "title:green" for a
// constructive button; hidden buttons left out.
inline QString shownButtons(PrlMediaConversationView& view, Looks looks = Looks::Shown)
{
    QList<PrlMediaButton*> shown;
    for (PrlMediaButton* button : {view.primaryButton.data(), view.secondaryButton.data()})
        if (!button->isHidden())
            shown.append(button);
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    QStringList texts;
    for (PrlMediaButton* button : shown) {
        auto const look = button->cell().look();
        QString const suffix = looks == Looks::Left                                 ? QString()
                               : look == PrlMediaButtonCell::Look::Destructive    ? QStringLiteral(":red")
                               : look == PrlMediaButtonCell::Look::Constructive   ? QStringLiteral(":green")
                                                                                  : QString();
        texts << button->text() + suffix;
    }
    return texts.join(' ');
}

} // namespace call_view_test
