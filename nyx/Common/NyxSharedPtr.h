#ifndef NYX_COMMON_NYXSHAREDPTR_H
#define NYX_COMMON_NYXSHAREDPTR_H

#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "nyx/Common/NyxObject.h"

template <typename T>
class NyxWeakPtr;

// A strong reference: one pointer, owning one unit of its target's intrusive count.
template <typename T>
class NyxSharedPtr {
public:
    using element_type = T;

    NyxSharedPtr() = default;
    NyxSharedPtr(std::nullptr_t) {}
    // A new object passes into the care of its first strong reference.
    template <typename U>
        requires std::convertible_to<U*, T*>
    NyxSharedPtr(U* target) : m_target(target)
    {
        if (target)
            static_cast<NyxObject const*>(m_target)->takeStrongReference();
    }
    NyxSharedPtr(NyxSharedPtr const& other) { internalReset(other.m_target); }
    template <typename U>
        requires std::convertible_to<U*, T*>
    NyxSharedPtr(NyxSharedPtr<U> const& other) { internalReset(other.get()); }
    NyxSharedPtr(NyxSharedPtr&& other) noexcept : m_target(std::exchange(other.m_target, nullptr)) {}
    // Promotes a weak reference: empty when its object is gone.
    explicit NyxSharedPtr(NyxWeakPtr<T> const& weak);
    ~NyxSharedPtr()
    {
        reset();
        // Code run by the old target's destructor may have stored a new target here.
        if (m_target)
            reset();
    }

    NyxSharedPtr& operator=(NyxSharedPtr const& other)
    {
        internalReset(other.m_target);
        return *this;
    }
    NyxSharedPtr& operator=(NyxSharedPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(m_target, std::exchange(other.m_target, nullptr));
            if (old)
                intrusive_ptr_release(old);
        }
        return *this;
    }
    template <typename U>
        requires std::convertible_to<U*, T*>
    NyxSharedPtr& operator=(NyxSharedPtr<U> const& other)
    {
        internalReset(other.get());
        return *this;
    }

    // Becomes empty; the old target sees this reference already empty while it is released.
    void reset()
    {
        T* old = std::exchange(m_target, nullptr);
        if (old)
            intrusive_ptr_release(old);
    }
    template <typename U>
        requires std::convertible_to<U*, T*>
    void reset(U* target) { internalReset(target); }
    template <typename U>
        requires std::convertible_to<U*, T*>
    void reset(NyxSharedPtr<U> const& other) { internalReset(other.get()); }

    // Adds the new reference before dropping the old one, so that taking one's own target is safe.
    void internalReset(T* target)
    {
        if (!target) {
            reset();
            return;
        }
        intrusive_ptr_add_ref(target);
        T* old = std::exchange(m_target, target);
        if (old)
            intrusive_ptr_release(old);
    }

    void swap(NyxSharedPtr& other) noexcept { std::swap(m_target, other.m_target); }

    T* get() const { return m_target; }
    T* operator->() const { return m_target; }
    T& operator*() const { return *m_target; }
    explicit operator bool() const { return m_target != nullptr; }

    NyxWeakPtr<T> makeWeak() const;

    // Hands the count unit this reference owns to the caller and becomes empty.
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_target, nullptr); }
    // Takes over a count unit that an earlier detach() handed out.
    static NyxSharedPtr adopt(T* target) noexcept { return NyxSharedPtr(target, Adopt{}); }
    // The first strong reference to a new object that only this thread can reach yet, taken
    // without an atomic increment.
    static NyxSharedPtr adoptNew(T* target) noexcept
    {
        static_cast<NyxObject const*>(target)->takeFirstStrongReference();
        return adopt(target);
    }

    template <typename U>
    NyxSharedPtr<U> dynamicCast() const { return NyxSharedPtr<U>(dynamic_cast<U*>(m_target)); }
    template <typename U>
    NyxSharedPtr<U> constCast() const { return NyxSharedPtr<U>(const_cast<U*>(m_target)); }

    // A new object copy-constructed from the target; empty for an empty reference.
    NyxSharedPtr<std::remove_const_t<T>> copy() const
    {
        using Plain = std::remove_const_t<T>;
        return m_target ? NyxSharedPtr<Plain>(new Plain(*m_target)) : NyxSharedPtr<Plain>();
    }
    // The target's own virtual clone, cast back to this reference's class.
    NyxSharedPtr<std::remove_const_t<T>> clone() const
    {
        using Plain = std::remove_const_t<T>;
        return m_target ? m_target->clone().template dynamicCast<Plain>() : NyxSharedPtr<Plain>();
    }

private:
    template <typename U>
    friend class NyxWeakPtr;
    struct Adopt {};
    // Takes over a count unit that the caller has already added.
    NyxSharedPtr(T* target, Adopt) : m_target(target) {}

    T* m_target = nullptr;
};

// Strong references compare by identity, not contents.
template <typename T, typename U>
bool operator==(NyxSharedPtr<T> const& left, NyxSharedPtr<U> const& right)
{
    return left.get() == right.get();
}

template <typename T, typename U>
bool operator!=(NyxSharedPtr<T> const& left, NyxSharedPtr<U> const& right)
{
    return left.get() != right.get();
}

template <typename T>
void swap(NyxSharedPtr<T>& left, NyxSharedPtr<T>& right) noexcept
{
    left.swap(right);
}

#include "nyx/Common/NyxWeakPtr.h"

#endif
