#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <typeinfo>

class NyxObject;

// Atomic compare-and-swap of a pointer-sized word with full ordering: true when the word held
// `expected` and now holds `desired`.
inline bool cas(std::atomic<std::uintptr_t>* word, std::uintptr_t expected, std::uintptr_t desired)
{
    return word->compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
}

// The counting operations and the per-object lock shared by every library that holds references.
class NyxRefCounter {
public:
    // Shared by an object and its weak references; outlives the object while a weak reference holds it.
    struct ObjectLifeline {
        std::atomic<std::int32_t> alive{1};      // 1 until the strong count falls to zero, then 0 for good
        std::atomic<std::uintptr_t> owner{0};    // 0, or the address of the ObjectLock holding the lock
    };

    // Holds a lifeline's lock for one scope. Not recursive; a contended acquirer sleeps between tries.
    class ObjectLock {
    public:
        explicit ObjectLock(ObjectLifeline* lifeline) : m_lifeline(lifeline)
        {
            if (!cas(&m_lifeline->owner, 0, identity()))
                waitAndAcquire();
        }
        // Only the holder writes a held owner word, so handing the lock back needs no compare:
        // a release store orders the count change before the next holder's acquisition.
        virtual ~ObjectLock() { m_lifeline->owner.store(0, std::memory_order_release); }
        ObjectLock(ObjectLock const&) = delete;
        ObjectLock& operator=(ObjectLock const&) = delete;

    private:
        std::uintptr_t identity() const { return reinterpret_cast<std::uintptr_t>(this); }
        void waitAndAcquire();

        ObjectLifeline* m_lifeline;
    };

    // Adds one to the strong count; the caller holds the object lock.
    static inline void intrusive_ptr_add_ref(NyxObject const* object);
    // Subtracts one; at zero marks the lifeline dead and answers true: the caller must delete the object.
    static inline bool intrusive_ptr_release(NyxObject const* object);
    static std::int32_t strongReferenceCount(NyxObject* object);
    static std::shared_ptr<ObjectLifeline> lifeline(NyxObject* object);

    static void nyxInternalInit() {}
    static void nyxInternalDestroy(int) {}
};

// The virtual root of every shared object: an intrusive strong count, a lifeline for weak references
// and an optional description text.
class NyxObject {
public:
    NyxObject();
    // A copy is a new identity: its own count, its own lifeline and no description.
    NyxObject(NyxObject const&) : NyxObject() {}
    // Count, lifeline and description are never assigned.
    NyxObject& operator=(NyxObject const&) { return *this; }
    virtual ~NyxObject();

    std::type_info const& nyxRuntimeType() const { return typeid(*this); }

    char const* toString() const { return toString(0); }
    // 0: the class name. Otherwise the name with address and counts, kept as the description text.
    virtual char const* toString(int detailed) const;
    virtual char const* stringRepresentation() const { return m_stringRepresentation; }
    virtual void setStringRepresentation(char const* text) const;

    std::int32_t strongReferenceCount() const { return m_strongReferenceCount.load(std::memory_order_relaxed); }
    // Only called with the object lock held; the lock orders them.
    void incrementStrongReferenceCount() const { m_strongReferenceCount.store(strongReferenceCount() + 1, std::memory_order_relaxed); }
    void decrementStrongReferenceCount() const { m_strongReferenceCount.store(strongReferenceCount() - 1, std::memory_order_relaxed); }

    std::shared_ptr<NyxRefCounter::ObjectLifeline> const& lifeline() const { return m_lifeline; }
    bool objectDestroyed() const { return m_lifeline->alive.load(std::memory_order_acquire) == 0; }

private:
    mutable std::atomic<std::int32_t> m_strongReferenceCount{0};
    std::shared_ptr<NyxRefCounter::ObjectLifeline> m_lifeline;
    mutable char* m_stringRepresentation = nullptr;
};

inline void NyxRefCounter::intrusive_ptr_add_ref(NyxObject const* object)
{
    object->incrementStrongReferenceCount();
}

inline bool NyxRefCounter::intrusive_ptr_release(NyxObject const* object)
{
    object->decrementStrongReferenceCount();
    if (object->strongReferenceCount() != 0)
        return false;
    if (object->lifeline())
        object->lifeline()->alive.store(0, std::memory_order_release);
    return true;
}

// Adds a strong reference to any object of the system, under the object's lock.
template <typename T>
void intrusive_ptr_add_ref(T* object)
{
    NyxObject const* base = object;
    NyxRefCounter::ObjectLock lock(base->lifeline().get());
    NyxRefCounter::intrusive_ptr_add_ref(base);
}

// Drops a strong reference; the last one deletes the object after the lock is released, so the
// destructor may release other references freely.
template <typename T>
void intrusive_ptr_release(T* object)
{
    NyxObject const* base = object;
    bool dead;
    {
        NyxRefCounter::ObjectLock lock(base->lifeline().get());
        dead = NyxRefCounter::intrusive_ptr_release(base);
    }
    if (dead)
        delete base;
}
