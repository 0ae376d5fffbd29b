/*
 * Supplies in-memory doubles whose calls append short lines of text to a QStringList owned by the
 * test, so that effects on several collaborators can be compared in the order they happened.
 * FakeConversations owns the discussions and hands them out as plain QObject pointers, which the
 * other fakes turn back through FakeConversations::of. FakeViews keeps no view state of its own
 * but reads and changes the view field of the discussion. The log is held by reference, so the
 * list has to outlive the fakes.
 */
#pragma once
// Stand-ins for the collaborators that the callbacks and the event actions reach: discussions
// that note what reaches them, the conversation registry, views, chat rooms, webcams, transfers
// and web alerts, and a recorder of the event actions. Each notes into one shared log.

#include <QObject>
#include <QStringList>

#include <map>
#include <ostream>
#include <memory>
#include <optional>

#include "app/Alerts/PrlNotifierManager.h"
#include "app/Services/PrlSessionCollaborators.h"

// Texts in test messages as they read.
inline void PrintTo(QString const& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// GoogleTest finds this overload through the argument's namespace when a comparison fails. The
// entries "a" and "b" print as [a | b], and an empty list prints as [].
inline void PrintTo(QStringList const& texts, std::ostream* out) { *out << '[' << texts.join(" | ").toStdString() << ']'; }

// A null user reads as "-", in log lines and also as a key when the registry below looks up a
// discussion.
inline QString nameOf(PrlUserPtr const& user) { return user ? user->userID() : QStringLiteral("-"); }

// A notifier bar that takes every notifier (no dialog of the manager's own).
struct TakingBar : PrlNotifierManagerDelegate {
    std::optional<bool> displayPrlNotifier(PrlNotifier&) override { return true; }
};

// Derives from QObject because the interfaces pass discussions as QObject pointers;
// FakeConversations::of casts them back.
struct FakeDiscussion : QObject {
    FakeDiscussion() { bar.setDelegate(&shown); }
    QString name;
    PrlUserPtr peer;
    PrlUserPtr own;
    PrlRoomIdentityPtr room;
    QList<PrlDiscussionMessagePtr> messages;
    // Declared before bar, which is given its address as delegate: members are destroyed in
    // reverse order, so the delegate is still there while bar is torn down.
    TakingBar shown;
    PrlNotifierManager bar;
    // The view: none, in a window that is not the main one, or in the main (key) window.
    enum class View { None, Alone, Window, MainWindow } view = View::Window;
};

// The registry of discussions; every call that reaches a discussion is noted as "<call> <name>".
struct FakeConversations : PrlConversations {
    QStringList& log;
    // Users' discussions and rooms share this one map, keyed by user ID or room ID, so a test
    // needs different names for a room and a peer. The objects live on the heap, and their
    // addresses hold while other entries are added.
    std::map<QString, std::unique_ptr<FakeDiscussion>> discussions;
    explicit FakeConversations(QStringList& into) : log(into) {}

    // Returns null for an unknown name and, unlike operator[], adds no entry, so looking up a
    // discussion never creates one.
    FakeDiscussion* find(QString const& name) const
    {
        auto const found = discussions.find(name);
        return found == discussions.end() ? nullptr : found->second.get();
    }
    // Writes nothing to the log, so a test can prepare discussions without disturbing what it
    // compares. Using a name again destroys the earlier discussion and leaves pointers to it
    // dangling.
    FakeDiscussion& make(QString const& name, PrlUserPtr const& peer, PrlUserPtr const& own, PrlRoomIdentityPtr const& room = {})
    {
        // operator[] adds an empty entry when the name is new; the reference then fills either
        // that or the existing one.
        auto& slot = discussions[name];
        slot = std::make_unique<FakeDiscussion>();
        slot->name = name;
        slot->peer = peer;
        slot->own = own;
        slot->room = room;
        return *slot;
    }
    // The cast is unchecked: the pointer must be non-null and point to a FakeDiscussion, which
    // holds for the pointers this registry returns when it finds or makes one.
    static FakeDiscussion& of(QObject* discussion) { return *static_cast<FakeDiscussion*>(discussion); }
    // With the detail "hi", the call "add" on the discussion anna gives "add anna hi"; an empty
    // detail leaves no trailing space.
    void note(QString const& what, QObject* discussion, QString const& detail = {})
    {
        log << what + " " + of(discussion).name + (detail.isEmpty() ? QString() : " " + detail);
    }

    QObject* lastConversationWithUser(PrlUserPtr const& user) override { return find(nameOf(user)); }
    QList<QObject*> conferencesWithUser(PrlUserPtr const&) override { return {}; }
    // An open discussion is returned without a log line and keeps the identity it was made with;
    // "as" counts only when a new one is made. An "open" line therefore means that the discussion
    // did not exist before.
    QObject* getConversation(PrlUserPtr const& as, PrlUserPtr const& user) override
    {
        if (FakeDiscussion* const open = find(nameOf(user)))
            return open;
        log << "open " + nameOf(user);
        return &make(nameOf(user), user, as);
    }
    QObject* existingConversation(PrlUserPtr const&, PrlUserPtr const& user) override { return find(nameOf(user)); }
    PrlNotifierManager* notifierManager(QObject* d) override { return &of(d).bar; }
    // A new room has neither peer nor own user, so targetUser and identity return null for it
    // until a test sets those fields.
    QObject* createConference(PrlRoomIdentityPtr const& room) override
    {
        if (FakeDiscussion* const open = find(room->userID()))
            return open;
        log << "create " + room->userID();
        return &make(room->userID(), nullptr, nullptr, room);
    }
    QObject* conference(PrlRoomIdentityPtr const& room) override { return find(room->userID()); }
    PrlUserPtr identity(QObject* d) override { return of(d).own; }
    PrlUserPtr targetUser(QObject* d) override { return of(d).peer; }
    PrlRoomIdentityPtr targetRoomIdentity(QObject* d) override { return of(d).room; }
    bool isEmpty(QObject* d) override { return of(d).messages.isEmpty(); }
    void addNewIncomingMessage(QObject* d, PrlDiscussionMessagePtr const& message) override
    {
        of(d).messages.append(message);
        note("add", d, message->text());
    }
    void setPeerTypingStatus(QObject* d, bool typing) override { note(typing ? "typing" : "stopped", d); }
    void receivedBuzz(QObject* d) override { note("buzz effect", d); }
    // Only the keys of the map are logged. QVariantMap keeps them sorted, so the keys b and a
    // always read as "a,b".
    void addFTInvitation(QObject* d, QString const& session, QVariantMap const& files) override
    {
        note("offer", d, session + " " + QStringList(files.keys()).join(','));
    }
    void receiveConferenceInvitation(QObject* d, PrlUserPtr const& from, QString const& topic, PrlUserPtr const&) override
    {
        note("invited", d, nameOf(from) + " " + topic);
    }
    void userJoined(QObject* d, PrlUserPtr const& user) override { note("joined", d, nameOf(user)); }
    void userInvited(QObject* d, PrlUserPtr const& user) override { note("invitee", d, nameOf(user)); }
    void userLeft(QObject* d, PrlUserPtr const& user) override { note("left", d, nameOf(user)); }
    void userDeclinedInvite(QObject* d, PrlUserPtr const& user) override { note("declined", d, nameOf(user)); }
    // Keeps the order of the list it was given. An empty list makes the detail empty, so the line
    // ends after the discussion's name.
    void setParticipants(QObject* d, QList<PrlUserPtr> const& users) override
    {
        QStringList names;
        for (PrlUserPtr const& user : users)
            names << nameOf(user);
        note("members", d, names.join(','));
    }
    void setTopic(QObject* d, QString const& topic) override { note("topic", d, topic); }
};

// Views by the discussions' view state.
struct FakeViews : PrlDiscussionViews {
    QStringList& log;
    explicit FakeViews(QStringList& into) : log(into) {}
    static FakeDiscussion& of(QObject* d) { return FakeConversations::of(d); }
    // A view not yet in a window gets one.
    void bringToFront(QObject* d) override
    {
        // A view already in the main window stays there, so bringing it to the front does not
        // lower it to an ordinary window.
        if (of(d).view == FakeDiscussion::View::None || of(d).view == FakeDiscussion::View::Alone)
            of(d).view = FakeDiscussion::View::Window;
        log << "front " + of(d).name;
    }
    // Asking has a side effect: a discussion without a view gets one that stands alone, and the
    // answer is still false. After that, shouldUpdateMessageHistory gives a value where it gave
    // none before.
    bool hasWindowController(QObject* d) override
    {
        if (of(d).view == FakeDiscussion::View::None)
            of(d).view = FakeDiscussion::View::Alone;
        return of(d).view != FakeDiscussion::View::Alone;
    }
    bool isInMainWindow(QObject* d) override { return of(d).view == FakeDiscussion::View::MainWindow; }
    void updateWindowTitle(QObject* d) override { log << "title " + of(d).name; }
    void setTextInputString(QObject* d, QString const& text) override { log << "input " + of(d).name + " " + text; }
    void promptForFileTransfer(QObject* d) override { log << "send files " + of(d).name; }
    // Three outcomes: no value without a view, false in the main window, and true for a view that
    // stands alone or sits in another window.
    std::optional<bool> shouldUpdateMessageHistory(QObject* d) override
    {
        if (of(d).view == FakeDiscussion::View::None)
            return std::nullopt;
        return of(d).view != FakeDiscussion::View::MainWindow;
    }
    appframe::Responder* chatView(QObject*) override { return nullptr; }
};

// Notes every event action as "<action> <discussion or user>".
struct RecordingEventActions : PrlEventActions {
    QStringList& log;
    explicit RecordingEventActions(QStringList& into) : log(into) {}
    // Tests for null before the cast, since an action may come without a discussion. This name
    // hides the free function for users, which is why the friend actions below write ::nameOf.
    static QString nameOf(QObject* d) { return d ? FakeConversations::of(d).name : QStringLiteral("-"); }
    void instantMessage(std::shared_ptr<PrlConversationMessage> const& m, QObject* d) override
    {
        log << "im " + nameOf(d) + (m->isOffline() ? " offline" : "");
    }
    void buzzConversation(QObject* d) override { log << "buzz " + nameOf(d); }
    void systemMessage(PrlDiscussionMessagePtr const&, QObject* d) override { log << "system " + nameOf(d); }
    void chatMessage(PrlDiscussionMessagePtr const&, QObject* d) override { log << "chat " + nameOf(d); }
    void chatRoomForJoin(QObject* d) override { log << "room joined " + nameOf(d); }
    void chatInviteForConversation(QObject* d) override { log << "invite " + nameOf(d); }
    void webcamInviteForSession(QObject*) override { log << "webcam invite"; }
    void fileTransferForConversation(QObject* d) override { log << "transfer " + nameOf(d); }
    void friendLoggedIn(PrlUserPtr const& user, QObject*) override { log << "in " + ::nameOf(user); }
    void friendLoggedOff(PrlUserPtr const& user, QObject*) override { log << "off " + ::nameOf(user); }
    void alert(int type, QUrl const& url, QString const& title, QString const& message) override
    {
        // The three texts go in with a single arg call, so a "%3" inside a title is left as it is
        // instead of being taken for a placeholder.
        log << QStringLiteral("alert %1 %2 | %3 | %4").arg(type).arg(url.toString(), title, message);
    }
    void webAlert(std::shared_ptr<QObject> const&) override { log << "web alert"; }
    void incrementDockIconForDiscussion(QObject* d) override { log << "count " + nameOf(d); }
};
