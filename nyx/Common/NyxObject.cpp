#include "nyx/Common/NyxObject.h"

#include "nyx/Common/NyxLeakCheck.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One step of waiting for a held object lock: a short spin first, since the holder is only a few
// instructions from handing it back, then yielding, in case the holder was preempted.
void pauseBeforeRetry(int& spins)
{
    constexpr int spinLimit = 64;
    if (spins < spinLimit) {
        ++spins;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    } else {
        std::this_thread::yield();
    }
}

char* copyText(char const* text)
{
    if (!text)
        return nullptr;
    std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text, size);
    return copy;
}

using Lifeline = NyxRefCounter::ObjectLifeline;

// An object block: the lifeline, then the object, kept at the alignment `new` promises.
constexpr std::size_t lifelineSpace = (sizeof(Lifeline) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

Lifeline* blockLifeline(void* object)
{
    return reinterpret_cast<Lifeline*>(static_cast<char*>(object) - lifelineSpace);
}

// The object block this thread has just allocated and whose object is being constructed: the first
// NyxObject constructed inside it takes its lifeline. A member constructed before the object's own
// base may take it instead, which costs the object only the separate lifeline it then makes.
struct BlockUnderConstruction {
    std::uintptr_t object = 0;
    std::size_t size = 0;
};
[[gnu::tls_model("initial-exec")]] thread_local BlockUnderConstruction t_blockUnderConstruction;

Lifeline* claimBlockLifeline(void const* self)
{
    BlockUnderConstruction& block = t_blockUnderConstruction;
    if (reinterpret_cast<std::uintptr_t>(self) - block.object >= block.size)
        return nullptr;
    Lifeline* lifeline = blockLifeline(reinterpret_cast<void*>(block.object));
    block = {};
    return lifeline;
}

} // namespace

void NyxRefCounter::ObjectLifeline::free()
{
    if (!inObjectBlock) {
        delete this;
        return;
    }
    this->~ObjectLifeline();
    std::free(this);
}

void* NyxObject::operator new(std::size_t size)
{
    // Straight from malloc: a block is freed with std::free by whichever of the object and its
    // weak references goes last.
    char* block = static_cast<char*>(std::malloc(lifelineSpace + size));
    if (!block)
        throw std::bad_alloc();
    new (block) Lifeline(1, 1, true);
    char* object = block + lifelineSpace;
    t_blockUnderConstruction = {reinterpret_cast<std::uintptr_t>(object), size};
    return object;
}

void NyxObject::operator delete(void* object) noexcept
{
    if (!object)
        return;
    // A constructor that threw may have left the block unclaimed.
    if (t_blockUnderConstruction.object == reinterpret_cast<std::uintptr_t>(object))
        t_blockUnderConstruction = {};
    // The block's share: with no weak reference left nobody can take another (that needs a weak
    // reference to copy, or the object, which is gone), so the block goes without a decrement.
    Lifeline* lifeline = blockLifeline(object);
    if (lifeline->holders.load(std::memory_order_acquire) == 1)
        lifeline->free();
    else
        lifeline->letGo();
}

void NyxRefCounter::ObjectLock::waitAndAcquire()
{
    // Tries the compare-and-swap only when the word reads free, so waiters do not keep stealing
    // the cache line from the holder.
    int spins = 0;
    while (m_lifeline->owner.load(std::memory_order_relaxed) != 0 || !cas(&m_lifeline->owner, 0, identity()))
        pauseBeforeRetry(spins);
}

bool NyxRefCounter::intrusive_ptr_release(NyxObject const* object)
{
    if (object->decrementStrongReferenceCount() != 0)
        return false;
    object->markReleased();
    return true;
}

void NyxRefCounter::releaseLast(NyxObject const* object)
{
    // The caller holds what may be the only unit, so nobody else can reach the object to take a
    // first weak reference now; reading the count with acquire makes a lifeline that another holder
    // made before it let go of its unit visible here.
    std::int32_t count = object->m_strongReferenceCount.load(std::memory_order_acquire);
    NyxObject::Lifeline* lifeline = object->m_lifeline.load(std::memory_order_acquire);
    // Without weak references (none ever, or only the object's own share left) nobody can promote
    // the object while it dies.
    if (!NyxObject::isLifeline(lifeline) || lifeline->holders.load(std::memory_order_acquire) == 1) {
        // A count of 1 is the caller's unit alone, and nobody can add one: the count is settled
        // without an atomic decrement (the acquiring load has seen every other holder let go).
        if (count == 1) {
            object->m_strongReferenceCount.store(0, std::memory_order_relaxed);
            object->markReleased();
            delete object;
        } else if (intrusive_ptr_release(object)) {
            delete object;
        }
        return;
    }
    // A promotion may add a unit at any moment: the last one is claimed only from a count of 1.
    for (;;) {
        std::int32_t const next = count == 1 ? NyxObject::s_dying : count - 1;
        if (object->m_strongReferenceCount.compare_exchange_weak(count, next, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    if (count != 1)
        return;
    NyxObject::markDead(lifeline);
    object->m_strongReferenceCount.store(0, std::memory_order_release);
    delete object;
}

void NyxRefCounter::dropUnitsButOne(NyxObject const* object, std::int32_t units)
{
    object->decrementStrongReferenceCountBy(units);
}

std::int32_t NyxRefCounter::strongReferenceCount(NyxObject* object)
{
    return object->strongReferenceCount();
}

NyxRefCounter::ObjectLifeline* NyxRefCounter::lifeline(NyxObject* object)
{
    return object->lifeline();
}

constinit thread_local NyxObject const* NyxObject::t_newestFromNew = nullptr;

NyxObject::NyxObject()
{
    if (Lifeline* lifeline = claimBlockLifeline(this)) {
        lifeline->blockObject = this;
        m_lifeline.store(lifeline, std::memory_order_relaxed);
        t_newestFromNew = this;
    }
    if (NyxLeakCheck::isOn())
        NyxLeakCheck::objectAllocated(this);
}

NyxObject::~NyxObject()
{
    // Released through its last strong reference, the object is marked dead already; one destroyed
    // any other way (on the stack, as a member, by a direct delete) is marked here, so that its weak
    // references turn invalid rather than dangling.
    Lifeline* lifeline = m_lifeline.load(std::memory_order_acquire);
    if (isLifeline(lifeline)) {
        if (lifeline->alive.load(std::memory_order_relaxed) != 0)
            markDead(lifeline);
        // One in the object's block goes with the block. Otherwise, with no weak reference left
        // (the object's own share alone) nobody can take a new share: that needs a weak reference
        // to copy or the object itself, which is going. The acquiring load has seen the last weak
        // reference let go, so the lifeline goes without a decrement.
        if (!lifeline->inObjectBlock) {
            if (lifeline->holders.load(std::memory_order_acquire) == 1)
                delete lifeline;
            else
                lifeline->letGo();
        }
    }
    if (char* text = m_stringRepresentation.load(std::memory_order_acquire))
        std::free(text);
    if (NyxLeakCheck::isOn())
        NyxLeakCheck::objectDeallocated(this);
}

void NyxObject::markReleased() const
{
    Lifeline* lifeline = m_lifeline.load(std::memory_order_relaxed);
    if (isLifeline(lifeline))
        lifeline->alive.store(0, std::memory_order_release);
    else
        m_lifeline.store(diedWithoutLifeline(), std::memory_order_relaxed);
}

void NyxObject::markDead(Lifeline* lifeline)
{
    lifeline->alive.store(0, std::memory_order_seq_cst);
    int spins = 0;
    while (lifeline->visitors.load(std::memory_order_seq_cst) != 0)
        pauseBeforeRetry(spins);
}

std::pair<NyxObject::Lifeline*, bool> NyxObject::installLifeline(std::int32_t holders) const
{
    Lifeline* current = m_lifeline.load(std::memory_order_acquire);
    if (isLifeline(current))
        return {current, false};
    // Several threads may take a first weak reference at once: one lifeline wins, the others go.
    auto* made = new Lifeline(current == diedWithoutLifeline() ? 0 : 1, holders);
    while (!m_lifeline.compare_exchange_weak(current, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
        if (isLifeline(current)) {
            delete made;
            return {current, false};
        }
        made->alive.store(current == diedWithoutLifeline() ? 0 : 1, std::memory_order_relaxed);
    }
    return {made, true};
}

NyxRefCounter::ObjectLifeline* NyxObject::lifeline() const
{
    return installLifeline(1).first;
}

NyxRefCounter::LifelineShare NyxObject::shareNewLifeline() const
{
    auto [lifeline, made] = installLifeline(2);
    return made ? NyxRefCounter::LifelineShare::adopt(lifeline) : NyxRefCounter::LifelineShare(lifeline);
}

bool NyxObject::objectDestroyed() const
{
    Lifeline* lifeline = m_lifeline.load(std::memory_order_acquire);
    if (!isLifeline(lifeline))
        return lifeline == diedWithoutLifeline();
    return lifeline->alive.load(std::memory_order_acquire) == 0;
}

char const* NyxObject::toString(int detailed) const
{
    char const* name = nyxRuntimeType().name();
    if (detailed == 0) {
        setStringRepresentation(nullptr);
        return name;
    }
    char const* format = "%s@%p (%d/%ld strong/weak refs)";
    Lifeline* lifeline = m_lifeline.load(std::memory_order_acquire);
    long holders = isLifeline(lifeline) ? lifeline->use_count() : 1;
    int strong = strongReferenceCount();
    std::string text(std::snprintf(nullptr, 0, format, name, static_cast<void const*>(this), strong, holders), '\0');
    std::snprintf(text.data(), text.size() + 1, format, name, static_cast<void const*>(this), strong, holders);
    setStringRepresentation(text.c_str());
    return stringRepresentation();
}

// Threads that publish the same text at once agree on one copy, which none of them frees; a
// different text replaces the stored one, which the caller's thread then frees.
void NyxObject::setStringRepresentation(char const* text) const
{
    char* current = m_stringRepresentation.load(std::memory_order_acquire);
    char* copy = nullptr;
    auto same = [text](char const* stored) { return stored == text || (stored && text && std::strcmp(stored, text) == 0); };
    while (!same(current)) {
        if (!copy)
            copy = copyText(text);
        if (m_stringRepresentation.compare_exchange_weak(current, copy, std::memory_order_acq_rel, std::memory_order_acquire)) {
            std::free(current);
            return;
        }
    }
    std::free(copy);
}
