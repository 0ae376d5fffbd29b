#pragma once
// The owner of a transcript view in a benchmark: a discussion with no one in it and no entries,
// whose messages' HTML is their text; it ignores what the page asks.

#include "app/Conversations/WebView/OrvIMHTMLView.h"

struct TranscriptOwner : OrvIMHTMLViewOwner, OrvTranscriptDiscussion {
    explicit TranscriptOwner(bool showsPictures) : showsPictures(showsPictures) {}
    bool const showsPictures;

    QList<PrlUserPtr> participants() const override { return {}; }
    PrlUserPtr identity() const override { return nullptr; }
    QList<OrvTranscriptEntry> transcript() const override { return {}; }
    QString messageHTML(PrlDiscussionMessage const& message, bool) const override { return message.text(); }
    void handleInlinePromptByPerformingDefaultActionForNotifier(PrlNotifier&) override {}
    void handleInlinePromptByPerformingAlternateActionForNotifier(PrlNotifier&) override {}
    void handleInlinePromptByPerformingExtraActionForNotifier(PrlNotifier&) override {}
    OrvTranscriptDiscussion* discussion() override { return this; }
    bool isShowingDisplayImages() const override { return showsPictures; }
    bool isConference() const override { return false; }
    bool isChat() const override { return false; }
    void handleURLLoadRequest(QUrl const&, QList<QPair<QString, QString>> const&) override {}
};
