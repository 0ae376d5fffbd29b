#pragma once
// Weakly held observers of one interface, in order of addition (duplicates allowed), behind a
// reader/writer lock. Events go to a copy of the list taken under the lock and are delivered
// outside it, so an observer may add or remove observers, itself included, while it is called:
// such changes take effect at the next event.

#include "nyx/Common/NyxWeakPtr.h"
#include "nyx/Threads/NyxMutex.h"

#include <algorithm>
#include <vector>

template <typename O>
int isInvalid(NyxWeakPtr<O> const& observer)
{
    return !observer.makeStrong();
}

template <typename O>
class KALOObserverList {
public:
    KALOObserverList() : m_lock(new NyxSharedMutex) {}

    void add(NyxWeakPtr<O> const& observer)
    {
        NyxSharedMutex::NyxLock hold(m_lock, 0);
        m_observers.push_back(observer);
    }
    // Removes every entry that refers to the observer; non-zero when one was removed.
    int remove(NyxWeakPtr<O> const& observer)
    {
        NyxSharedMutex::NyxLock hold(m_lock, 0);
        auto const before = m_observers.size();
        std::erase_if(m_observers, [&](NyxWeakPtr<O> const& entry) { return entry == observer; });
        return m_observers.size() != before;
    }
    int isObserved() const
    {
        purge();
        NyxSharedMutex::NyxLock hold(m_lock, 1);
        return !m_observers.empty();
    }
    // Calls call(observer) on every live observer of a copy of the list, in order.
    template <typename Call>
    void fire(Call&& call) const
    {
        purge();
        std::vector<NyxWeakPtr<O>> copy;
        {
            NyxSharedMutex::NyxLock hold(m_lock, 1);
            copy = m_observers;
        }
        for (auto const& entry : copy)
            if (NyxSharedPtr<O> observer = entry.makeStrong())
                call(*observer);
    }

private:
    void purge() const
    {
        NyxSharedMutex::NyxLock hold(m_lock, 0);
        std::erase_if(m_observers, [](NyxWeakPtr<O> const& entry) { return isInvalid(entry); });
    }

    NyxSharedPtr<NyxSharedMutex> m_lock;
    mutable std::vector<NyxWeakPtr<O>> m_observers;
};
