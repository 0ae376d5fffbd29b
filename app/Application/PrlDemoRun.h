#pragma once
// A run that shows the program working and says how it went: once signed in it can open a
// conversation with a friend through the "im" link with a text, send it as the user would and
// wait for the answer; it then writes pictures of the friend list and of the conversation window.
// Headless (no display, or a time limit given) it quits after that step, or when the time (120 s
// unless given) runs out, printing one line:
//   parlane run: signed-in=ACCOUNT friends-online=N/M sent=S received=R screenshots=K dir=DIR
// and the program's status is 0 only when it signed in and, with a message, got its answer.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class PrlFriendListHost;
class PrlDiscussionWindowsController;
class PrlDiscussion;

// The options of such a run, as the command line gives them (PrlLaunchOptions reads and checks
// them).
struct PrlDemoOptions {
    QString snapshotDir;             // --snapshot-dir DIR, absolute
    std::optional<int> quitAfter;    // --quit-after SECONDS
    QString demoFriend, demoText;    // --demo-message FRIEND:TEXT

    bool hasDemoMessage() const { return !demoFriend.isEmpty(); }
    // Whether any of them is given: a run without them is an ordinary one.
    bool isActive() const { return !snapshotDir.isEmpty() || quitAfter || hasDemoMessage(); }
};

class PrlDemoRun : public QObject {
public:
    // Headless: neither DISPLAY nor WAYLAND_DISPLAY is set, or a time limit is given.
    static bool isHeadless(PrlDemoOptions const& options);

    PrlDemoRun(PrlDemoOptions options, PrlFriendListHost& friendList, PrlDiscussionWindowsController& views);
    ~PrlDemoRun() override;

    // 0 when signed in and, with a message, answered; else 1.
    int exitStatus() const { return succeeded() ? 0 : 1; }
    QString summary() const;

private:
    void signedIn();
    void runDemoStep();
    void messageHistoryChanged();
    void stepDone();
    int writeSnapshots();
    void finish();
    bool succeeded() const;
    QString signedInAccount() const;

    PrlDemoOptions const m_options;
    bool const m_headless;
    PrlFriendListHost& m_friendList;
    PrlDiscussionWindowsController& m_views;
    std::weak_ptr<PrlDiscussion> m_conversation;
    QString m_account;  // empty until signed in
    int m_sent = 0;
    int m_received = 0;
    int m_snapshots = 0;
    bool m_stepStarted = false;
    bool m_snapshotsTaken = false;
    bool m_finished = false;
};
