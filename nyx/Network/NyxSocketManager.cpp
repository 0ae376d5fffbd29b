/*
 * Keeps a set of sockets ordered by object address; while the lock count is above zero, changes go
 * to two pending sets, which socketCleanup later replays through the same add and remove calls.
 */
#include "nyx/Network/NyxSocketManager.h"

#include <functional>

namespace {

bool byIdentity(NyxSharedPtr<NyxSocketImp> const& left, NyxSharedPtr<NyxSocketImp> const& right)
{
    return std::less<NyxSocketImp*>()(left.get(), right.get());
}

}  // namespace

NyxSocketManager::NyxSocketManager()
    : m_sockets(&byIdentity), m_pendingRemovals(&byIdentity), m_pendingAdditions(&byIdentity)
{
}

NyxSocketManager::~NyxSocketManager() = default;

void NyxSocketManager::addSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    (socketLock() ? m_pendingAdditions : m_sockets).insert(socket);
}

void NyxSocketManager::removeSocket(NyxSharedPtr<NyxSocketImp> socket)
{
    if (socketLock())
        m_pendingRemovals.insert(socket);
    else
        m_sockets.erase(socket);
}

void NyxSocketManager::setSocketLock() { ++m_lockCount; }

void NyxSocketManager::clearSocketLock() { --m_lockCount; }

bool NyxSocketManager::socketLock() const { return m_lockCount > 0; }

void NyxSocketManager::socketCleanup()
{
    // Swapping into a local set keeps the loop valid: if the lock is still held, addSocket inserts
    // into m_pendingAdditions again, not into the set being walked.
    Sockets additions(&byIdentity);
    additions.swap(m_pendingAdditions);
    for (auto const& socket : additions)
        addSocket(socket);
    Sockets removals(&byIdentity);
    removals.swap(m_pendingRemovals);
    for (auto const& socket : removals)
        removeSocket(socket);
}
