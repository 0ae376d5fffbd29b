/*
 * Picks a discussion's pictures by its dynamic type: a one-to-one conversation is reduced to its
 * contact, while conferences and chat rooms are recognised by casts. Both image functions ask for
 * the contact first and fall back to a named image or a null one. The change signals are taken
 * from that same contact, so the pictures and the notice of their change share one source.
 */
#include "app/Conversations/Views/PrlDiscussionPictures.h"

#include "app/Conversations/Model/PrlChat.h"
#include "app/Conversations/Model/PrlConference.h"
#include "app/Conversations/Model/PrlConversation.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "platform/appframe/Drawing.h"

namespace PrlDiscussionPictures {
namespace {

QImage smallImageNamed(QString const& name)
{
    return PrlDisplayImage::resizeImage(appframe::imageNamed(name), PrlDisplayImage::Small);
}

PrlUserPtr contactOf(PrlDiscussion const& discussion)
{
    // Null for a conversation without a contact too, which then ends with a null image.
    auto const* const conversation = dynamic_cast<PrlConversation const*>(&discussion);
    return conversation ? conversation->targetUser() : nullptr;
}

} // namespace

QImage statusIcon(PrlDiscussion const& discussion)
{
    if (PrlUserPtr const contact = contactOf(discussion))
        return appframe::imageNamed(contact->statusModifierImage());
    // A chat room has no status icon and gets a null image.
    return dynamic_cast<PrlConference const*>(&discussion) ? smallImageNamed(QStringLiteral("Conference")) : QImage();
}

QImage smallDisplayImage(PrlDiscussion const& discussion)
{
    if (PrlUserPtr const contact = contactOf(discussion)) {
        PrlDisplayImagePtr const picture = contact->displayImage();
        return picture ? picture->imageOfSize(PrlDisplayImage::Small) : smallImageNamed(QStringLiteral("default_buddy_icon"));
    }
    if (dynamic_cast<PrlChat const*>(&discussion))
        return smallImageNamed(QStringLiteral("chatroom"));
    return dynamic_cast<PrlConference const*>(&discussion) ? smallImageNamed(QStringLiteral("Conference")) : QImage();
}

void observe(PrlDiscussion& discussion, QObject* receiver, std::function<void()> changed)
{
    // A connection ends with the contact or the receiver, whichever goes first.
    if (PrlUserPtr const contact = contactOf(discussion)) {
        QObject::connect(contact.get(), &PrlUser::statusModifierImageChanged, receiver, changed);
        QObject::connect(contact.get(), &PrlUser::imIconChanged, receiver, changed);
    }
    QObject::connect(&discussion, &PrlDiscussion::participantsChanged, receiver, changed);
}

} // namespace PrlDiscussionPictures
