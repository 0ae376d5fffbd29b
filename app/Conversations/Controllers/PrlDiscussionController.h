#pragma once
// The registry of every open discussion: one-to-one conversations, conferences and chat rooms.
// For the conferences made by the conference controller and the chats made on a join's
// confirmation it holds the only reference, so that removing them ends them.

#include <QList>

#include "app/Conversations/Model/PrlDiscussion.h"

class PrlDiscussionController {
public:
    // The installed registry, else the process's one.
    static PrlDiscussionController& sharedController();
    static void setShared(PrlDiscussionController* controller);

    // A snapshot, safe to enumerate while discussions come and go.
    QList<PrlDiscussionPtr> discussions() const { return m_discussions; }
    void addDiscussion(PrlDiscussionPtr const& discussion);
    void removeDiscussion(PrlDiscussion const* discussion);
    bool containsDiscussion(PrlDiscussion const* discussion) const;

    // The registered discussions of exactly that class (a chat is no conference here).
    template <class T>
    QList<std::shared_ptr<T>> discussionsOfClass() const
    {
        QList<std::shared_ptr<T>> found;
        for (PrlDiscussionPtr const& discussion : m_discussions)
            if (typeid(*discussion) == typeid(T))
                found.append(std::static_pointer_cast<T>(discussion));
        return found;
    }

private:
    QList<PrlDiscussionPtr> m_discussions;
};
