#pragma once
// What the transcript view needs of the discussion it shows.

#include <QList>

#include <variant>

#include "app/Alerts/PrlNotifier.h"
#include "app/Conversations/Model/PrlDiscussionMessage.h"

// A line of a transcript: a message or a notifier shown among the messages.
using OrvTranscriptEntry = std::variant<PrlDiscussionMessagePtr, PrlNotifierPtr>;

class OrvTranscriptDiscussion {
public:
    virtual ~OrvTranscriptDiscussion() = default;
    virtual QList<PrlUserPtr> participants() const = 0;
    // The local profile.
    virtual PrlUserPtr identity() const = 0;
    virtual QList<OrvTranscriptEntry> transcript() const = 0;
    // The message's text as the markup processor's HTML, with the smileys' pictures or not.
    virtual QString messageHTML(PrlDiscussionMessage const& message, bool smileyPictures) const = 0;
    // A notifier bar's buttons (the discussion model's handlers have these forms).
    virtual void handleInlinePromptByPerformingDefaultActionForNotifier(PrlNotifier& notifier) = 0;
    virtual void handleInlinePromptByPerformingAlternateActionForNotifier(PrlNotifier& notifier) = 0;
    virtual void handleInlinePromptByPerformingExtraActionForNotifier(PrlNotifier& notifier) = 0;
};
