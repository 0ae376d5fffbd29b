#ifndef NYX_COMMON_NYXWEAKPTR_H
#define NYX_COMMON_NYXWEAKPTR_H

#include <concepts>

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"

// Throws a NyxBadWeakPtrException; out of line so that this header needs no exception classes.
[[noreturn]] void throwBadWeakPtrException();

// A weak reference: does not keep its object alive, and becomes invalid, never dangling, when the
// object dies.
template <typename T>
class NyxWeakPtr {
public:
    using Lifeline = NyxRefCounter::LifelineShare;

    NyxWeakPtr() = default;
    template <typename U>
        requires std::convertible_to<U*, T*>
    NyxWeakPtr(U* target) { reset(target); }
    NyxWeakPtr(NyxWeakPtr const&) = default;
    NyxWeakPtr(NyxWeakPtr&&) noexcept = default;
    template <typename U>
        requires std::convertible_to<U*, T*>
    NyxWeakPtr(NyxWeakPtr<U> const& other) : m_target(other.template convertedTarget<T>()), m_lifeline(other.m_lifeline) {}

    // Taking the new share before dropping the old makes self-assignment harmless.
    NyxWeakPtr& operator=(NyxWeakPtr const&) = default;
    NyxWeakPtr& operator=(NyxWeakPtr&&) noexcept = default;
    template <typename U>
        requires std::convertible_to<U*, T*>
    NyxWeakPtr& operator=(NyxWeakPtr<U> const& other) { return *this = NyxWeakPtr(other); }

    // No lock and no liveness test: a weak reference made to a dying object is simply invalid.
    template <typename U>
        requires std::convertible_to<U*, T*>
    void reset(U* target)
    {
        if (!target) {
            reset();
            return;
        }
        m_target = target;
        NyxObject const* base = m_target;
        if (!m_lifeline || m_lifeline.get() != base->existingLifeline())
            m_lifeline = base->shareLifeline();
    }
    template <typename U>
        requires std::convertible_to<U*, T*>
    void reset(NyxWeakPtr<U> const& other) { *this = other; }
    void reset()
    {
        m_target = nullptr;
        m_lifeline.reset();
    }

    void swap(NyxWeakPtr& other, int check)
    {
        if (check && !isValid())
            throwBadWeakPtrException();
        std::swap(m_target, other.m_target);
        m_lifeline.swap(other.m_lifeline);
    }

    bool isValid() const { return m_lifeline && m_lifeline->alive.load(std::memory_order_acquire) == 1; }
    T* unsafeGet() const { return m_target; }
    T* get() const
    {
        if (!isValid())
            throwBadWeakPtrException();
        return m_target;
    }
    T* operator->() const { return get(); }

    // A strong reference to a live object, or an empty one, without a lock: a compare-and-swap on
    // the strong count settles a race with the release of the last strong reference.
    NyxSharedPtr<T> makeStrong() const
    {
        if (!m_target || !m_lifeline)
            return NyxSharedPtr<T>();
        if (m_lifeline->blockObject) {
            if (!NyxRefCounter::promoteInBlock(m_lifeline.get()))
                return NyxSharedPtr<T>();
        } else {
            NyxRefCounter::LiveVisit visit(m_lifeline.get());
            if (!visit.alive() || !NyxRefCounter::promote(static_cast<NyxObject const*>(m_target)))
                return NyxSharedPtr<T>();
        }
        return NyxSharedPtr<T>(m_target, typename NyxSharedPtr<T>::Adopt{});
    }

private:
    template <typename U>
    friend class NyxWeakPtr;

    // Converting to a base class may read the object (a virtual base), so it is done only during a
    // visit that keeps a live object's memory; a dead object's reference keeps no target.
    template <typename U>
    U* convertedTarget() const
    {
        if (!m_target || !m_lifeline)
            return nullptr;
        NyxRefCounter::LiveVisit visit(m_lifeline.get());
        return visit.alive() ? static_cast<U*>(m_target) : nullptr;
    }

    T* m_target = nullptr;
    Lifeline m_lifeline;
};

// Two weak references are equal when they refer to the same object.
template <typename T, typename U>
bool operator==(NyxWeakPtr<T> const& left, NyxWeakPtr<U> const& right)
{
    return left.unsafeGet() == right.unsafeGet();
}

template <typename T>
NyxSharedPtr<T>::NyxSharedPtr(NyxWeakPtr<T> const& weak) : NyxSharedPtr(weak.makeStrong())
{
}

template <typename T>
NyxWeakPtr<T> NyxSharedPtr<T>::makeWeak() const
{
    return NyxWeakPtr<T>(m_target);
}

#endif
