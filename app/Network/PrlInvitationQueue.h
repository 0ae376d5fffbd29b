#pragma once
// Invitations that a sender or a flood of senders could open without end, one window each: a few
// are open at a time and the rest wait in the order they came, at most a few per sender and a cap
// in all; an invitation past the caps, or to a room already open or waiting, is dropped with a
// log line. Main thread only.

#include <QList>
#include <QString>

#include <functional>

class PrlInvitationQueue {
public:
    static constexpr int waitingPerSender = 5;
    static constexpr int waitingInAll = 20;
    using Open = std::function<void()>;
    // Whether an open invitation's window is still there; none means until close() is called.
    using StillOpen = std::function<bool()>;

    // The kind names the invitations in the log ("chat", "conference").
    PrlInvitationQueue(QString kind, int openAtOnce);

    // Opens the invitation to the room now while fewer than openAtOnce are open, else keeps it
    // waiting; false when it was dropped.
    bool offer(QString const& sender, QString const& room, Open open, StillOpen stillOpen = {});
    // The invitation to the room was answered: the next waiting one opens.
    void close(QString const& room);
    // Closes the open invitations whose window has gone, opening the waiting ones in their place.
    void closeGone();
    void clear();

    int openCount() const { return static_cast<int>(m_open.size()); }
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

private:
    struct Invitation {
        QString sender;
        QString room;
        Open open;
        StillOpen stillOpen;
    };
    bool holds(QString const& room) const;
    void openWaiting();

    QString const m_kind;
    int const m_openAtOnce;
    QList<Invitation> m_open;
    QList<Invitation> m_waiting;
};
