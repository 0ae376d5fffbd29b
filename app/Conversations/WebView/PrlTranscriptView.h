#pragma once
// The transcript view as the program sees it: what a discussion window, the archive and the
// style preview ask of the view that shows a discussion. The view itself (OrvIMHTMLView) is a web
// view of the web module (see PrlWebModule.h), which makes it; the program holds it through this
// interface only, so that none of its code needs the web classes' type information.

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

#include "app/Conversations/Styles/PrlStyle.h"
#include "app/Conversations/WebView/OrvTranscriptDiscussion.h"

class QWidget;

// The discussion view that owns the transcript.
class OrvIMHTMLViewOwner {
public:
    virtual ~OrvIMHTMLViewOwner() = default;
    virtual OrvTranscriptDiscussion* discussion() = 0;
    virtual bool isShowingDisplayImages() const = 0;
    // Whether messages show the smileys' pictures for their codes.
    virtual bool isShowingEmoticons() const { return false; }
    virtual bool isConference() const = 0;
    virtual bool isChat() const = 0;
    // A form sent from the page (the chat verification form): its action and its fields.
    virtual void handleURLLoadRequest(QUrl const& url, QList<QPair<QString, QString>> const& fields) = 0;
};

class PrlTranscriptView {
public:
    virtual ~PrlTranscriptView();

    // The view's widget, to lay out, to bind its "style" property to and to delete.
    virtual QWidget* widget() = 0;

    // Loads the style's page (the default style for none); the transcript follows.
    virtual void setStyle(PrlStylePtr style) = 0;
    // Takes the discussion's transcript, participants and settings afresh; the owner calls it once
    // its discussion is there (the view asks nothing of its owner while being made).
    virtual void loadTranscript() = 0;
    virtual void addMessage(PrlDiscussionMessagePtr const& message) = 0;
    void addParticipant(PrlUserPtr const& user) { updateParticipant(user); }
    virtual void removeParticipant(PrlUserPtr const& user) = 0;
    virtual void updateParticipant(PrlUserPtr const& user) = 0;
    virtual void loadParticipants() = 0;
    virtual void setTopic(QString const& topic) = 0;
    virtual void addNotifier(PrlNotifierPtr const& notifier) = 0;
    virtual void updateNotifier(PrlNotifierPtr const& notifier) = 0;
    virtual void removeNotifier(PrlNotifierPtr const& notifier) = 0;
    virtual void displayTimeStamps(bool show) = 0;
    virtual void displayUserImages(bool show) = 0;
    virtual void displayFriendIsTyping(bool typing) = 0;
    virtual void scrollPageUp() = 0;
    virtual void scrollPageDown() = 0;
    // Prints the transcript to the PDF file as one tall image cut into pages; done tells whether
    // it was written.
    virtual void performPrintOperation(QString const& pdfPath, std::function<void(bool)> done) = 0;
};
