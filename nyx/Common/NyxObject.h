#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>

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
    // Shared by an object and its weak references; outlives the object while a weak reference holds
    // it. An object made with `new` carries one in front of it, in the same block, which then stays
    // allocated until the last weak reference lets go (`holders` counts the block's memory in place
    // of the object itself, and a promotion reads the count there without a visit). Any other object
    // gets one made when its first weak reference is taken. Without weak references nobody can
    // promote an object, so its last release needs no lock.
    struct ObjectLifeline {
        ObjectLifeline(std::int32_t isAlive, std::int32_t holderCount, bool inObjectBlock = false)
            : alive(isAlive), holders(holderCount), inObjectBlock(inObjectBlock)
        {
        }
        std::atomic<std::int32_t> alive;         // 1 until the strong count falls to zero, then 0 for good
        std::atomic<std::int32_t> holders;       // the object itself (until it dies) and its weak references
        std::atomic<std::uintptr_t> owner{0};    // 0, or the address of the ObjectLock holding the lock
        std::atomic<std::int32_t> visitors{0};   // weak references reading the object now (LiveVisit)
        bool const inObjectBlock;                // heads its object's block, which it frees
        NyxObject const* blockObject = nullptr;  // the object constructed in that block, if any

        std::int32_t use_count() const { return holders.load(std::memory_order_relaxed); }
        void hold() { holders.fetch_add(1, std::memory_order_relaxed); }
        void letGo()
        {
            if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
                free();
        }
        // Once nobody holds it: deletes the lifeline, or frees the object block it heads.
        void free();
    };

    // One holder's share of a lifeline, as a weak reference keeps it.
    class LifelineShare {
    public:
        LifelineShare() = default;
        explicit LifelineShare(ObjectLifeline* lifeline) : m_lifeline(lifeline)
        {
            if (m_lifeline)
                m_lifeline->hold();
        }
        // Takes over a share already counted for the caller.
        static LifelineShare adopt(ObjectLifeline* lifeline)
        {
            LifelineShare share;
            share.m_lifeline = lifeline;
            return share;
        }
        LifelineShare(LifelineShare const& other) : LifelineShare(other.m_lifeline) {}
        LifelineShare(LifelineShare&& other) noexcept : m_lifeline(std::exchange(other.m_lifeline, nullptr)) {}
        LifelineShare& operator=(LifelineShare other) noexcept
        {
            swap(other);
            return *this;
        }
        ~LifelineShare() { reset(); }

        void reset()
        {
            if (ObjectLifeline* old = std::exchange(m_lifeline, nullptr))
                old->letGo();
        }
        void swap(LifelineShare& other) noexcept { std::swap(m_lifeline, other.m_lifeline); }
        ObjectLifeline* get() const { return m_lifeline; }
        ObjectLifeline* operator->() const { return m_lifeline; }
        explicit operator bool() const { return m_lifeline != nullptr; }

    private:
        ObjectLifeline* m_lifeline = nullptr;
    };

    static_assert(sizeof(std::atomic<std::uintptr_t>) == sizeof(void*) && std::atomic<std::uintptr_t>::is_always_lock_free,
        "the object lock is one pointer-sized word");

    // Holds a lifeline's lock for one scope. Not recursive. Counting and promotion do without it
    // (they settle an object's life with compare-and-swap on its count); it serves code that must
    // hold an object's lifeline for a few instructions: a contended acquirer spins briefly and
    // then yields until the holder is done.
    class ObjectLock {
    public:
        explicit ObjectLock(ObjectLifeline* lifeline) : m_lifeline(lifeline)
        {
            if (!cas(&m_lifeline->owner, 0, identity()))
                waitAndAcquire();
        }
        // Only the holder writes a held owner word, so handing the lock back needs no compare:
        // a release store orders the guarded change before the next holder's acquisition.
        virtual ~ObjectLock() { m_lifeline->owner.store(0, std::memory_order_release); }
        ObjectLock(ObjectLock const&) = delete;
        ObjectLock& operator=(ObjectLock const&) = delete;

    private:
        std::uintptr_t identity() const { return reinterpret_cast<std::uintptr_t>(this); }
        void waitAndAcquire();

        ObjectLifeline* m_lifeline;
    };

    // A weak reference's look at its object without a lock: while the visit lasts, an object found
    // alive is not freed (its last release waits for the visits that saw it alive to end), though
    // it may start dying meanwhile.
    class LiveVisit {
    public:
        explicit LiveVisit(ObjectLifeline* lifeline) : m_lifeline(lifeline)
        {
            // Entering before reading `alive`, both with full ordering, pairs with the release that
            // marks the lifeline dead before it looks for visitors: one of the two sees the other.
            m_lifeline->visitors.fetch_add(1, std::memory_order_seq_cst);
            m_alive = m_lifeline->alive.load(std::memory_order_seq_cst) == 1;
        }
        ~LiveVisit() { m_lifeline->visitors.fetch_sub(1, std::memory_order_release); }
        LiveVisit(LiveVisit const&) = delete;
        LiveVisit& operator=(LiveVisit const&) = delete;
        bool alive() const { return m_alive; }

    private:
        ObjectLifeline* m_lifeline;
        bool m_alive;
    };

    // Adds one to the strong count during a visit that found the object alive, with a
    // compare-and-swap loop that fails once the last release has claimed the count.
    static inline bool promote(NyxObject const* object);
    // Promotes the object in the block a lifeline heads, without a visit: the block stays while
    // the caller's share holds it, so the count may be read even after the object died.
    static inline bool promoteInBlock(ObjectLifeline const* lifeline);
    // Adds one to the strong count, without the lock: the caller already holds a unit, or the
    // object is not shared yet, so the count cannot be falling to zero meanwhile.
    static inline void intrusive_ptr_add_ref(NyxObject const* object);
    // Subtracts one; at zero marks the lifeline dead and answers true: the caller must delete the
    // object. For an object that nobody can promote (no weak reference holds its lifeline).
    static bool intrusive_ptr_release(NyxObject const* object);
    // Drops a unit without the lock while it is not the last one; false when it may be the last,
    // which only releaseLast may drop.
    static inline bool releaseUnlessLast(NyxObject const* object);
    // Drops what may be the last unit and, when it was, deletes the object. Without weak references
    // that is one atomic decrement; otherwise the last unit is claimed with a compare-and-swap that
    // promotions cannot pass, and the object is deleted once no visit that saw it alive remains.
    static void releaseLast(NyxObject const* object);
    // Drops `units` units of a caller that holds at least one more, with one atomic subtraction:
    // the count cannot reach zero this way.
    static void dropUnitsButOne(NyxObject const* object, std::int32_t units);
    static std::int32_t strongReferenceCount(NyxObject* object);
    static ObjectLifeline* lifeline(NyxObject* object);

    static void nyxInternalInit() {}
    static void nyxInternalDestroy(int) {}
};

// The virtual root of every shared object: an intrusive strong count, a lifeline for weak references
// and an optional description text.
class NyxObject {
public:
    NyxObject();
    // A copy is a new identity: its own count, no lifeline and no description.
    NyxObject(NyxObject const&) : NyxObject() {}
    // Count, lifeline and description are never assigned.
    NyxObject& operator=(NyxObject const&) { return *this; }
    virtual ~NyxObject();

    // Objects made with `new` come in one block with their lifeline, which weak references then
    // share without another allocation. Over-aligned classes and placement get the plain forms.
    static void* operator new(std::size_t size);
    static void operator delete(void* object) noexcept;
    static void* operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
    static void operator delete(void* object, std::align_val_t alignment) noexcept { ::operator delete(object, alignment); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    std::type_info const& nyxRuntimeType() const { return typeid(*this); }

    char const* toString() const { return toString(0); }
    // 0: the class name. Otherwise the name with address and counts, kept as the description text.
    virtual char const* toString(int detailed) const;
    virtual char const* stringRepresentation() const { return m_stringRepresentation.load(std::memory_order_acquire); }
    virtual void setStringRepresentation(char const* text) const;

    std::int32_t strongReferenceCount() const { return m_strongReferenceCount.load(std::memory_order_relaxed); }
    // Atomic, and ordered like any reference count: a unit is taken with no ordering, and dropping
    // one publishes this thread's use of the object to whoever drops the last unit and deletes it.
    void incrementStrongReferenceCount() const { m_strongReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    std::int32_t decrementStrongReferenceCount() const { return m_strongReferenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    void decrementStrongReferenceCountBy(std::int32_t units) const { m_strongReferenceCount.fetch_sub(units, std::memory_order_release); }
    // The first unit of a new object (count 0) that no other thread can reach yet: stored, not
    // added atomically. Whatever later hands the object to another thread publishes it.
    void takeFirstStrongReference() const { m_strongReferenceCount.store(1, std::memory_order_relaxed); }
    // A strong reference taken from a plain pointer. The object this thread made last with `new`,
    // while nobody owns it yet, is still this thread's alone (a constructor that hands its object
    // to another thread before anyone owns it has lost it to that thread's first release anyway),
    // so its first unit is stored, as std::make_shared stores its first count; any other takes an
    // atomic increment.
    void takeStrongReference() const
    {
        if (this == t_newestFromNew && strongReferenceCount() == 0) {
            t_newestFromNew = nullptr;
            takeFirstStrongReference();
        } else {
            incrementStrongReferenceCount();
        }
    }
    // Drops a unit only while at least one other remains: the count never reaches zero this way.
    bool decrementUnlessLast() const
    {
        std::int32_t count = strongReferenceCount();
        while (count > 1) {
            if (m_strongReferenceCount.compare_exchange_weak(count, count - 1, std::memory_order_release, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    // The lifeline, made now if the object has none yet (one made for a dead object reads dead).
    NyxRefCounter::ObjectLifeline* lifeline() const;
    // A weak reference's share of the lifeline, made now if need be: a lifeline made for it starts
    // with both shares counted.
    NyxRefCounter::LifelineShare shareLifeline() const
    {
        if (Lifeline* current = existingLifeline())
            return NyxRefCounter::LifelineShare(current);
        return shareNewLifeline();
    }
    // The lifeline if the object has one, else null.
    NyxRefCounter::ObjectLifeline* existingLifeline() const
    {
        Lifeline* current = m_lifeline.load(std::memory_order_acquire);
        return isLifeline(current) ? current : nullptr;
    }
    bool objectDestroyed() const;

private:
    friend class NyxRefCounter;
    using Lifeline = NyxRefCounter::ObjectLifeline;
    // Stands in the lifeline word of an object that died without ever having had a lifeline.
    static Lifeline* diedWithoutLifeline() { return reinterpret_cast<Lifeline*>(alignof(Lifeline)); }
    static bool isLifeline(Lifeline* word) { return word != nullptr && word != diedWithoutLifeline(); }
    // The strong count while the last release of an object with weak references is deciding its
    // death: no promotion adds to it, and no count a live object has equals it.
    static constexpr std::int32_t s_dying = -0x40000000;
    // After the last strong unit went: the lifeline, or the word standing for none, reads dead.
    void markReleased() const;
    // Marks the lifeline dead and waits until no visit that found the object alive remains.
    static void markDead(Lifeline* lifeline);
    // The lifeline, installed now with `holders` shares if there is none; whether it was made here.
    std::pair<Lifeline*, bool> installLifeline(std::int32_t holders) const;
    NyxRefCounter::LifelineShare shareNewLifeline() const;

    // The object whose constructor last took the lifeline of a block this thread allocated with
    // `new`, until its first strong reference is taken.
    [[gnu::tls_model("initial-exec")]] static constinit thread_local NyxObject const* t_newestFromNew;

    mutable std::atomic<std::int32_t> m_strongReferenceCount{0};
    mutable std::atomic<Lifeline*> m_lifeline{nullptr};
    // Published whole with one exchange, so that threads describing the object at once never free
    // one text twice; a description that stays the same is not written again.
    mutable std::atomic<char*> m_stringRepresentation{nullptr};
};

inline void NyxRefCounter::intrusive_ptr_add_ref(NyxObject const* object)
{
    object->incrementStrongReferenceCount();
}

inline bool NyxRefCounter::promote(NyxObject const* object)
{
    // A count of 0 is an object that nobody has owned yet: its first owner may come from here.
    std::int32_t count = object->m_strongReferenceCount.load(std::memory_order_relaxed);
    while (count >= 0) {
        if (object->m_strongReferenceCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    }
    return false;
}

inline bool NyxRefCounter::promoteInBlock(ObjectLifeline const* lifeline)
{
    if (lifeline->alive.load(std::memory_order_acquire) != 1 || !promote(lifeline->blockObject))
        return false;
    // A last release that marked the object dead resets its count to 0 with release ordering: a
    // unit taken from that count sees the mark, and is handed back.
    if (lifeline->alive.load(std::memory_order_acquire) == 1)
        return true;
    lifeline->blockObject->m_strongReferenceCount.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

inline bool NyxRefCounter::releaseUnlessLast(NyxObject const* object)
{
    return object->decrementUnlessLast();
}

// Adds a strong reference to any object of the system: one atomic increment.
template <typename T>
void intrusive_ptr_add_ref(T* object)
{
    NyxRefCounter::intrusive_ptr_add_ref(object);
}

// Drops a strong reference. Any unit but the last goes with one compare-and-swap. The last one goes
// with one decrement when no weak reference exists, and otherwise with a compare-and-swap that no
// promotion can pass, after which the lifeline reads dead; no lock is held while the object is
// deleted, so its destructor may release other references freely.
template <typename T>
void intrusive_ptr_release(T* object)
{
    NyxObject const* base = object;
    if (!NyxRefCounter::releaseUnlessLast(base))
        NyxRefCounter::releaseLast(base);
}
