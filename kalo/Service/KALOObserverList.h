#pragma once
// Weakly held observers of one interface, in order of addition (duplicates allowed), behind a
// lock. Events go to a copy of the list taken under the lock and are delivered outside it, so an
// observer may add or remove observers, itself included, while it is called: such changes take
// effect at the next event.

#include "nyx/Common/NyxWeakPtr.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <mutex>
#include <vector>

template <typename O>
class KALOObserverList {
public:
    void add(NyxWeakPtr<O> const& observer)
    {
        std::lock_guard hold(m_lock);
        m_observers.push_back(observer);
    }
    // Removes every entry that refers to the observer; non-zero when one was removed.
    int remove(NyxWeakPtr<O> const& observer)
    {
        std::lock_guard hold(m_lock);
        auto const before = m_observers.size();
        std::erase_if(m_observers, [&](NyxWeakPtr<O> const& entry) { return entry == observer; });
        return m_observers.size() != before;
    }
    int isObserved() const
    {
        std::lock_guard hold(m_lock);
        purge();
        return !m_observers.empty();
    }
    // Calls call(observer) on every live observer of a copy of the list, in order.
    template <typename Call>
    void fire(Call&& call) const
    {
        for (auto const& entry : liveCopy())
            if (NyxSharedPtr<O> observer = entry.makeStrong())
                call(*observer);
    }

private:
    // A list has a few observers: their copy needs no allocation.
    using Copy = boost::container::small_vector<NyxWeakPtr<O>, 4>;

    // Drops the entries whose observer is gone and copies the rest, in one hold of the lock.
    Copy liveCopy() const
    {
        std::lock_guard hold(m_lock);
        purge();
        return Copy(m_observers.begin(), m_observers.end());
    }
    // The caller holds the lock.
    void purge() const
    {
        std::erase_if(m_observers, [](NyxWeakPtr<O> const& entry) { return !entry.isValid(); });
    }

    mutable std::mutex m_lock;
    mutable std::vector<NyxWeakPtr<O>> m_observers;
};
