#pragma once
// The pictures that stand for a discussion beside its name: the status icon on its tab, the
// small display picture on its Window menu item. A conversation shows its contact's presence
// picture and display picture, a conference the "Conference" image, a chat room "chatroom" for
// its small picture; `changed` is called whenever one of them may have changed.

#include <QImage>
#include <QMetaObject>

#include <functional>

class PrlDiscussion;
class QObject;

namespace PrlDiscussionPictures {

QImage statusIcon(PrlDiscussion const& discussion);
QImage smallDisplayImage(PrlDiscussion const& discussion);
// Calls `changed` (in the context of `receiver`) when the pictures of the discussion may differ.
void observe(PrlDiscussion& discussion, QObject* receiver, std::function<void()> changed);

} // namespace PrlDiscussionPictures
