#pragma once
// The transcript web view: a page of the chosen message style that shows a discussion's
// messages, its notifier bars with their buttons, the conference topic, the participants with
// their pictures, time stamps and the peer-is-typing state.
//
// The page is the style's environment page, served through the style scheme (never from files).
// The view keeps what the transcript shows; whenever the page loads (the first time, after a
// change of style, after its renderer ended) it sends all of it again, and calls made before the
// page is ready wait for it. Native calls reach the page as JSON values that the page fetches
// through the bridge: no text is ever pasted into script. Message bodies are the markup
// processor's HTML, which the page inserts through an allow-list of elements and attributes;
// names, topics and notifier texts are set as text. The page calls back through the bridge only:
// links go to the browser, a notifier button names its bar by the number the view gave out, and
// the verification form's fields go to the owner.
//
// The view lives in the web module (see PrlWebModule.h): the program makes it through the module
// and holds it as a PrlTranscriptView.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <variant>

#include "app/Conversations/WebView/PrlTranscriptView.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/WebView.h"

// The transcript page's console (its script's messages and the engine's refusals).
Q_DECLARE_LOGGING_CATEGORY(transcriptLog)

class OrvIMHTMLView : public appframe::WebView, public PrlTranscriptView {
    Q_OBJECT
    Q_PROPERTY(QVariant style READ styleValue WRITE setStyleValue)
public:
    explicit OrvIMHTMLView(OrvIMHTMLViewOwner* owner, QWidget* parent = nullptr);
    ~OrvIMHTMLView() override;

    PrlStylePtr style() const { return m_style; }

    QWidget* widget() override { return this; }
    void setStyle(PrlStylePtr style) override;
    void loadTranscript() override;
    void addMessage(PrlDiscussionMessagePtr const& message) override;
    // A notifier line among the messages.
    void addTranscriptNotifier(PrlNotifierPtr const& notifier);
    void removeParticipant(PrlUserPtr const& user) override;
    void updateParticipant(PrlUserPtr const& user) override;
    void updateParticipants() { loadParticipants(); }
    void loadParticipants() override;
    void setTopic(QString const& topic) override;
    void addNotifier(PrlNotifierPtr const& notifier) override;
    void updateNotifier(PrlNotifierPtr const& notifier) override;
    void removeNotifier(PrlNotifierPtr const& notifier) override;
    void displayTimeStamps(bool show) override;
    void displayUserImages(bool show) override;
    void displayFriendIsTyping(bool typing) override;
    void scrollPageUp() override;
    void scrollPageDown() override;
    void performPrintOperation(QString const& pdfPath, std::function<void(bool)> done) override;

    // Whether the page has taken everything sent so far, and how many messages it holds by its
    // own count.
    bool isPageReady() const { return m_pageReady; }
    int messagesOnPage() const { return m_messagesOnPage; }

    // The menu for a link or a picture of the page: "Put Link in My Status" (action
    // putLinkInMyStatus:, the link as represented object) for a link; for the picture of a user,
    // an item naming the user with the user as represented object.
    appframe::Menu* menuForContext(QUrl const& link, QUrl const& picture, QWidget* parent = nullptr) const;
    // A picture dragged out of the page: its text form goes on the pasteboard.
    void pictureDragged(QUrl const& picture) const;

signals:
    // The page took a batch of calls.
    void pageUpdated();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Policy;
    struct Bar {
        int id;
        PrlNotifierPtr notifier;
    };
    // A participant's value as the page gets it, and what it was made from.
    struct Participant {
        PrlUserPtr user;
        QString name;
        bool chat = false;
        QJsonObject value;
    };

    QVariant styleValue() const { return QVariant::fromValue(m_style); }
    void setStyleValue(QVariant const& value) { setStyle(value.value<PrlStylePtr>()); }

    std::shared_ptr<appframe::ScriptObject> hostObject();
    std::shared_ptr<appframe::ScriptObject> discussionObject();
    std::shared_ptr<appframe::ScriptObject> messageObject();

    void reloadPage();
    // The page reports that it is ready: it gets everything the transcript holds, as one batch.
    QString pageLoaded();
    // Queues a call for the page; only sent while the page is ready, since a load sends all.
    void send(QString const& method, QJsonValue const& argument = {});
    void replay();
    // The calls queued so far, as JSON text that the page parses (one value for the whole batch).
    QString takeCalls();
    // The calls queued so far, leaving none; the next call begins a new batch.
    QJsonArray takeQueuedCalls();
    // The time the batch being queued was begun at, which its entries' times are shown against
    // (one reading of the clock and the time zone for the batch rather than one for each entry).
    QDateTime const& batchTime();
    void notifierAction(QVariantList const& args, int which);
    // The bars' buttons where the page laid them out, [title, x, y, width, height] each, to the test report.
    void reportBarButtons(QVariantList const& buttons) const;

    QJsonObject entryValue(OrvTranscriptEntry const& entry);
    QJsonObject participantValue(PrlUserPtr const& user) const;
    QJsonObject barValue(Bar const& bar) const;
    QUrl pictureOf(PrlUserPtr const& user) const;
    QString typingText() const;
    PrlDiscussionMessagePtr messageWithID(QVariant const& id) const;

    OrvIMHTMLViewOwner* const m_owner;
    PrlStylePtr m_style;
    std::unique_ptr<Policy> m_policy;
    QList<OrvTranscriptEntry> m_entries;
    QList<PrlDiscussionMessagePtr> m_messages;  // by the number the page knows them by
    QList<Bar> m_bars;
    int m_nextBarID = 1;
    QString m_topic;
    bool m_showTimeStamps = false;
    bool m_showImages = true;
    bool m_typing = false;
    bool m_pageReady = false;
    bool m_firstLoadWaiting = false;  // the first load is queued and not yet asked
    bool m_pullAsked = false;
    int m_bridgeRetries = 0;
    int m_messagesOnPage = 0;
    QJsonArray m_calls;
    QDateTime m_batchTime;
    // The last participant's value, made again when the user or the name shown changes (a
    // transcript's messages come in runs from one sender).
    mutable Participant m_lastParticipant;
};
