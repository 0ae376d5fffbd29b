/*
 * Limits how many invitation windows show at once by moving entries from a waiting list to an open
 * list, oldest first. Offering and closing both end in openWaiting(), so entries stay waiting only
 * while the open list is full. clear() empties both lists without calling any callback.
 */
#include "app/Network/PrlInvitationQueue.h"

#include <QDebug>

#include <algorithm>

PrlInvitationQueue::PrlInvitationQueue(QString kind, int openAtOnce) : m_kind(std::move(kind)), m_openAtOnce(openAtOnce) {}

bool PrlInvitationQueue::holds(QString const& room) const
{
    auto const same = [&](Invitation const& invitation) { return invitation.room == room; };
    return std::ranges::any_of(m_open, same) || std::ranges::any_of(m_waiting, same);
}

bool PrlInvitationQueue::offer(QString const& sender, QString const& room, Open open, StillOpen stillOpen)
{
    closeGone();
    if (holds(room))
        return false;  // that room is asked already
    // The caps count waiting entries alone: with five of one sender waiting, that sender's sixth
    // is dropped, while another sender's is kept until twenty wait.
    if (m_open.size() >= m_openAtOnce) {
        auto const fromSender = std::ranges::count_if(m_waiting, [&](Invitation const& waiting) { return waiting.sender == sender; });
        if (fromSender >= waitingPerSender || m_waiting.size() >= waitingInAll) {
            qInfo().noquote() << "dropped a" << m_kind << "invitation:" << (fromSender >= waitingPerSender ? "its sender has" : "there are")
                              << "too many waiting";
            return false;
        }
    }
    m_waiting.append({sender, room, std::move(open), std::move(stillOpen)});
    openWaiting();
    return true;
}

void PrlInvitationQueue::close(QString const& room)
{
    m_open.removeIf([&](Invitation const& invitation) { return invitation.room == room; });
    openWaiting();
}

void PrlInvitationQueue::closeGone()
{
    m_open.removeIf([](Invitation const& invitation) { return invitation.stillOpen && !invitation.stillOpen(); });
    openWaiting();
}

// Opening one may answer it at once (and so close it): each is taken off the list first.
void PrlInvitationQueue::openWaiting()
{
    while (m_open.size() < m_openAtOnce && !m_waiting.isEmpty()) {
        m_open.append(m_waiting.takeFirst());
        // Copied first, since open() may call close() for this room, which removes the entry and
        // would destroy the function while it runs.
        Open const open = m_open.last().open;
        open();
    }
}

void PrlInvitationQueue::clear()
{
    m_open.clear();
    m_waiting.clear();
}
